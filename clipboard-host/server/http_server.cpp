#include "clipboard-host/server/http_server.hpp"

#include "clipboard-host/platform/file_transmission.hpp"
#include "clipboard-host/platform/listening_socket.hpp"
#include "clipboard-host/server/connection.hpp"
#include "clipboard-host/server/resource_errc.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <system_error>

namespace clipboard_host::server {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Makes at least one loop even for 0 threads, because the acceptor and the accept coroutine need
// loops_.front().
std::vector<std::unique_ptr<asio::io_context>> make_loops(unsigned io_threads) {
  std::vector<std::unique_ptr<asio::io_context>> loops;
  for (unsigned i = 0; i < std::max(io_threads, 1u); ++i) {
    // Each loop is run by one thread.
    loops.push_back(std::make_unique<asio::io_context>(1));
  }
  return loops;
}

}  // namespace

http_server::http_server(server_settings settings)
    : settings_(settings),
      connections_(settings.connection_bound > 0 ? settings.connection_bound
                                                 : platform::connection_bound()),
      loops_(make_loops(settings.io_threads)),
      acceptor_(std::make_unique<tcp::acceptor>(*loops_.front())),
      blocking_(std::make_unique<blocking_work_runner>(settings.blocking_threads)) {}

http_server::~http_server() { close(); }

// Works on a local acceptor and moves it into the member only at the end, so a failed step leaves
// acceptor_ as it was and closes the new socket.
result<void> http_server::listen(std::string_view address, unsigned short port) {
  error_code ec;
  const auto ip = asio::ip::make_address_v4(address, ec);
  if (ec) return ec;
  const tcp::endpoint endpoint(ip, port);
  tcp::acceptor acceptor(*loops_.front());
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return ec;
  if (auto prepared = platform::prepare_listening_socket(acceptor); !prepared) {
    return prepared.error();
  }
  acceptor.bind(endpoint, ec);
  if (ec) return ec;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ec;
  // Asks the socket rather than using the argument, since port 0 is replaced by the system's
  // choice at bind.
  port_ = acceptor.local_endpoint(ec).port();
  if (ec) return ec;
  *acceptor_ = std::move(acceptor);
  return {};
}

unsigned short http_server::port() const { return port_; }

std::string http_server::address_text() const { return "127.0.0.1:" + std::to_string(port_); }

result<void> http_server::start(request_handler handler) {
  handler_ = std::move(handler);
  for (const auto& each : loops_) {
    try {
      threads_.emplace_back([loop = each.get()] {
        platform::keep_broken_pipes_as_errors_on_this_thread();
        // A loop without a connection yet keeps waiting for one, until close() stops it.
        const auto keep_running = asio::make_work_guard(*loop);
        // A handler that throws leaves run(); the loop goes on with every other connection
        // rather than end the program.
        for (;;) {
          try {
            loop->run();
            return;
          } catch (const std::exception&) {
          }
        }
      });
    } catch (const std::system_error&) {
      // Out of threads (a task limit): the loops that have one serve.
      break;
    }
  }
  if (threads_.empty()) return resource_errc::no_server_thread;
  // Before the first accept, so that no connection is dealt to a loop without a thread.
  loops_.resize(threads_.size());
  asio::co_spawn(*loops_.front(), accept_connections(), [](std::exception_ptr) {});
  return {};
}

// Called only from the accept coroutine, so next_loop_ needs no lock. With two loops the turns go
// 0, 1, 0.
asio::io_context& http_server::next_loop() {
  auto& loop = *loops_[next_loop_];
  next_loop_ = (next_loop_ + 1) % loops_.size();
  return loop;
}

asio::awaitable<void> http_server::accept_connections() {
  constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
  constexpr std::chrono::milliseconds first_pause{10};
  constexpr std::chrono::milliseconds longest_pause{500};
  auto pause_time = first_pause;
  asio::steady_timer pause(*loops_.front());
  // Waits a little longer each time in a row, so that a shortage that lasts costs no busy loop;
  // the listener and the connections waiting in its queue are kept.
  const auto back_off = [&]() -> asio::awaitable<void> {
    pause.expires_after(pause_time);
    pause_time = std::min(pause_time * 2, longest_pause);
    co_await pause.async_wait(use_tuple);
  };
  for (;;) {
    auto [ec, socket] = co_await acceptor_->async_accept(next_loop(), use_tuple);
    if (!acceptor_->is_open()) co_return;
    if (ec) {
      // Out of descriptors (EMFILE, ENFILE), or a connection reset before accept.
      co_await back_off();
      continue;
    }
    pause_time = first_pause;
    // At the bound the oldest idle connection makes room; with none idle, this one waits for a
    // connection to end before it is served, and no other is accepted meanwhile (they wait in
    // the listener's queue).
    while (!connections_.make_room()) {
      co_await back_off();
      if (!acceptor_->is_open()) co_return;
    }
    pause_time = first_pause;
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    tcp::socket connection(std::move(socket));
    auto executor = connection.get_executor();
    asio::co_spawn(executor,
                   serve_connection(std::move(connection),
                                    connection_context{settings_, handler_, closing_.token(),
                                                       *blocking_, connections_}),
                   // Any failure has already dropped the connection; there is nobody else to tell.
                   [](std::exception_ptr) {});
  }
}

// Must not run on a loop's own thread, which cannot join itself. Empty loops_ marks a server
// already closed, so the destructor may call this again.
void http_server::close() {
  if (loops_.empty()) return;
  closing_.cancel();
  // The work guards keep run() from returning by itself, so the joins below would hang without
  // stop().
  for (auto& loop : loops_) loop->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  error_code ignored;
  // No loop thread is left by now, so the acceptor can be touched from here. It must go before the
  // loop it was built on.
  acceptor_->close(ignored);
  blocking_.reset();
  acceptor_.reset();
  loops_.clear();
}

}  // namespace clipboard_host::server
