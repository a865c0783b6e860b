// The body of one request read from its connection's socket: reading on demand, "100 Continue"
// at the first read, the drain of what the handler left, and the watch for the page hanging up
// while the handler waits. The connection keeps the framing and the writing.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/request_body.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace clipboard_host::server {

using request_parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// The error of a read of a body that came too slowly (socket_request_body::ran_out_of_time).
error_code body_too_slow();

// What a connection lends each request's body stream; all of it outlives the request.
struct connection_io {
  boost::beast::tcp_stream& stream;
  // Bytes read ahead of the parser: the body's, or the next request's.
  boost::beast::flat_buffer& buffer;
  // Unread body bytes drained after an answer, and read ahead while a handler waits, before
  // the connection is closed instead.
  std::size_t drain_limit;
  // The longest a read of the body waits for its next bytes; after that long from its first
  // read, the body must have come at body_min_rate bytes a second on average.
  std::chrono::milliseconds body_timeout;
  std::size_t body_min_rate;
  // Fires when the page hangs up while a handler waits, or the server closes meanwhile; the
  // connection ends with it, so one source serves all its requests.
  core::cancel_source& cancel;
  const core::cancel_token& cancelled;
  // Fires when the server closes.
  const core::cancel_token& closing;
  blocking_work_runner& executor;
};

class socket_request_body final : public request_body {
 public:
  // `parser` has read the request's head; `continue_expected` when it asked for "100 Continue".
  socket_request_body(connection_io io, request_parser& parser, bool continue_expected)
      : io_(io), parser_(parser), continue_owed_(continue_expected) {}

  boost::asio::awaitable<result<std::size_t>> read_some(std::span<char> out) override;
  const core::cancel_token& cancelled() const override { return io_.cancelled; }
  blocking_work_runner& executor() override { return io_.executor; }
  boost::asio::awaitable<void> watch_hangup() override;

  // The body has been read to its end, whole: the connection may go on to the next request
  // without draining, and without starting a coroutine for it.
  bool read_to_end() const { return parser_.is_done() && !broken_; }

  // Discards what the handler left of the body as far as it has already arrived, without
  // waiting: false when the connection must end after the answer instead (more is still to
  // come, the body broke, or the page still waits for a "100 Continue" that no read asked for).
  // The answer never waits for the rest: the connection's lingering close reads it.
  bool drain_buffered();

  // The peer's end has been read: nothing more can come, and no answer but the current one.
  bool peer_closed() const { return peer_closed_; }

  // The body came more slowly than the connection allows; every read fails with body_too_slow,
  // and the socket is still open for the answer.
  bool ran_out_of_time() const { return too_slow_; }

 private:
  // One read of the body through the parser, without the interim answer.
  boost::asio::awaitable<result<std::size_t>> read_body(std::span<char> out);

  connection_io io_;
  request_parser& parser_;
  bool continue_owed_;
  bool peer_closed_ = false;
  bool too_slow_ = false;
  // When the body's first read began, and the body's bytes read since.
  std::chrono::steady_clock::time_point first_read_;
  std::uint64_t received_ = 0;
  // Why the body cannot be read any further: the read's own error (the peer closed or reset
  // mid-body, a broken chunk; the parser is left in it and a second read would never complete),
  // or bytes discarded while the handler waited.
  boost::beast::error_code broken_;
};

}  // namespace clipboard_host::server
