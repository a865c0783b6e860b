#include "clipboard-host/server/socket_request_body.hpp"

#include "clipboard-host/core/http_parsing.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/system/errc.hpp>
#include <chrono>
#include <string_view>

namespace clipboard_host::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_size = 16 * 1024;

// The error of a body read after bytes of the body were discarded while the handler waited.
error_code body_discarded() {
  return boost::system::errc::make_error_code(boost::system::errc::message_size);
}

bool is_cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

error_code body_too_slow() {
  return boost::system::errc::make_error_code(boost::system::errc::timed_out);
}

asio::awaitable<result<std::size_t>> socket_request_body::read_some(std::span<char> out) {
  if (parser_.is_done() || out.empty()) co_return std::size_t{0};
  if (broken_) co_return broken_;
  if (continue_owed_) {
    continue_owed_ = false;
    static constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(io_.stream, asio::buffer(continue_line), use_tuple);
    if (ec) co_return ec;
  }
  co_return co_await read_body(out);
}

asio::awaitable<result<std::size_t>> socket_request_body::read_body(std::span<char> out) {
  for (;;) {
    // A body must come at a pace: once the idle time-out's length has passed since its first
    // read, it must have averaged the least rate, so that a peer trickling bytes cannot hold the
    // request for ever. Checked between reads (each waits at most the idle time-out), so that the
    // socket stays open for the answer that says so.
    const auto now = std::chrono::steady_clock::now();
    if (first_read_ == std::chrono::steady_clock::time_point{}) first_read_ = now;
    const std::uint64_t rate = std::max<std::size_t>(io_.body_min_rate, 1);
    const auto allowed = io_.body_timeout + std::chrono::microseconds(received_ * 1'000'000 / rate);
    if (now - first_read_ > allowed) {
      too_slow_ = true;
      broken_ = body_too_slow();
      co_return broken_;
    }
    auto& body = parser_.get().body();
    body.data = out.data();
    body.size = out.size();
    // A body must keep coming: a peer that stops sending it mid-way holds a connection no longer
    // than a slow head would. The deadline closes the socket.
    io_.stream.expires_at(now + io_.body_timeout);
    auto ec = co_await core::read_and_parse(io_.stream, io_.buffer, parser_);
    io_.stream.expires_never();
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      broken_ = ec;
      // The peer's end came before the body's, or the deadline closed the socket: nothing more
      // can come.
      if (ec == http::error::partial_message || ec == asio::error::connection_reset ||
          ec == beast::error::timeout) {
        peer_closed_ = true;
      }
      co_return ec;
    }
    const std::size_t got = out.size() - parser_.get().body().size;
    received_ += got;
    if (got > 0 || parser_.is_done()) co_return got;
  }
}

bool socket_request_body::drain_buffered() {
  if (parser_.is_done()) return !broken_;
  if (broken_) return false;
  // The page holds its body back until it gets a "100 Continue", which only a read sends: none
  // will come, and the connection ends after the answer.
  if (continue_owed_) return false;
  std::array<char, 16 * 1024> scratch;
  while (!parser_.is_done() && io_.buffer.size() > 0) {
    auto& body = parser_.get().body();
    body.data = scratch.data();
    body.size = scratch.size();
    const auto ec = core::parse_buffered(parser_, io_.buffer);
    if (ec == http::error::need_more) break;
    if (ec && ec != http::error::need_buffer) return false;
  }
  return parser_.is_done();
}

asio::awaitable<void> socket_request_body::watch_hangup() {
  // This coroutine is cancelled whenever the work ends first: it checks the state itself
  // rather than let its next co_await throw, since unwinding takes a process-wide lock.
  co_await asio::this_coro::throw_if_cancelled(false);
  auto& cancel = io_.cancel;
  const auto closing = io_.closing.on_cancel([&cancel] { cancel.cancel(); });
  std::array<char, 4096> scratch;
  auto& socket = io_.stream.socket();
  for (;;) {
    // Bytes that arrive are kept for the handler, the drain or the next request, up to the
    // drain's bound; beyond it they are discarded and the connection ends after the answer.
    const bool keep_bytes = io_.buffer.size() < io_.drain_limit;
    auto [ec, n] = keep_bytes
                       ? co_await socket.async_read_some(io_.buffer.prepare(read_size), use_tuple)
                       : co_await socket.async_read_some(asio::buffer(scratch), use_tuple);
    // What the read got counts even when the work has just ended: neither the next request's
    // bytes nor the peer's end (reported only once) may be lost.
    if (!ec && keep_bytes) io_.buffer.commit(n);
    if (!ec && !keep_bytes && n > 0) broken_ = body_discarded();
    if (ec && ec != asio::error::operation_aborted) peer_closed_ = true;
    if (is_cancelled(co_await asio::this_coro::cancellation_state)) co_return;
    if (ec) break;
  }
  cancel.cancel();
  asio::steady_timer forever(io_.stream.get_executor(), asio::steady_timer::time_point::max());
  co_await forever.async_wait(use_tuple);
}

}  // namespace clipboard_host::server
