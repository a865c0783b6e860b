// The loopback HTTP/1.1 server: a listener, one coroutine per connection, and one handler (the
// gate) for every request that the server itself does not refuse.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/connection_registry.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace clipboard_host::server {

// Answers one request from its head and its body stream.
using request_handler =
    std::function<boost::asio::awaitable<response>(const request&, request_body&)>;

struct server_settings {
  // The request line and headers must arrive within this time of the accept (first request)
  // or of the next request's first byte.
  std::chrono::milliseconds header_timeout{3000};
  std::size_t header_limit = 1024 * 1024;
  // A read of a request's body that gets no byte for this long ends the connection: a peer
  // cannot hold one (and its place under the connection bound) by stopping mid-body.
  std::chrono::milliseconds body_timeout{10000};
  // After its first body_timeout a body must have come at this many bytes a second on average,
  // else it is answered 408 and the connection ends: a peer that trickles a byte now and then
  // cannot hold a route's slot for as long as it likes. A body of the largest size a route
  // takes (8 MiB) has two minutes at this rate.
  std::size_t body_min_rate = 64 * 1024;
  // A write of an answer (a whole one the socket did not take at once, or a stream's piece) that
  // makes no progress for this long ends the connection: a peer that stops reading cannot hold
  // it, or a stream's producer, for ever. Each write that makes progress starts it again.
  std::chrono::milliseconds write_timeout{10000};
  // Body bytes read ahead while a handler waits; after the answer, a body left unread is
  // discarded up to this many bytes more than the linger limit below.
  std::size_t drain_limit = 256 * 1024;
  unsigned io_threads = 2;
  // A connection closed while the peer may still be sending is first read and discarded for up
  // to this long or this many bytes, so that the answer reaches the peer before the close.
  std::chrono::milliseconds linger_time{2000};
  std::size_t linger_limit = 1024 * 1024;
  // Threads for waiting work at once; requests beyond them are answered 503.
  std::size_t blocking_threads = default_blocking_threads;
  // Connections open at once; 0 takes the system's (platform::connection_bound). At the bound
  // the oldest idle keep-alive connection is closed for a new one; with none idle, new ones wait
  // in the listener's queue until one ends.
  std::size_t connection_bound = 0;
};

class http_server {
 public:
  explicit http_server(server_settings settings = {});
  ~http_server();
  http_server(const http_server&) = delete;
  http_server& operator=(const http_server&) = delete;

  // Binds and listens on an IPv4 address; port 0 lets the system choose.
  result<void> listen(std::string_view address, unsigned short port);

  // The bound port, and "127.0.0.1:" + port, the text a request's Host must equal.
  unsigned short port() const;
  std::string address_text() const;

  // Serves the listener on threads of its own; every request goes to `handler`. Runs on as many
  // of the loops as the system gives threads for; resource_errc::no_server_thread when it gives
  // none.
  result<void> start(request_handler handler);

  // Stops accepting, cancels running requests and drops every connection. Idempotent.
  void close();

  blocking_work_runner& blocking() { return *blocking_; }

 private:
  boost::asio::awaitable<void> accept_connections();
  // The loop that takes the next connection, in turn.
  boost::asio::io_context& next_loop();

  server_settings settings_;
  request_handler handler_;
  core::cancel_source closing_;
  // Outlives the loops, whose connections leave it as they are destroyed.
  connection_registry connections_;
  // One event loop per I/O thread, as a server of worker processes has: a connection lives on
  // one loop from its accept to its end, so its steps need no strand and no loop's lock is
  // contended. The first loop also accepts. Torn down by close() in reverse order: workers post
  // their completions to the loops, and destroying a loop destroys its connections' coroutines,
  // which closes their sockets.
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::size_t next_loop_ = 0;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  std::unique_ptr<blocking_work_runner> blocking_;
  std::vector<std::thread> threads_;
  unsigned short port_ = 0;
};

}  // namespace clipboard_host::server
