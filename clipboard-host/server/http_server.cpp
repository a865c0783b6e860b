#include "clipboard-host/server/http_server.hpp"

#include "clipboard-host/platform/listening_socket.hpp"
#include "clipboard-host/server/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

namespace clipboard_host::server {

namespace asio = boost::asio;
using asio::ip::tcp;

http_server::http_server(server_settings settings)
    : settings_(settings),
      io_(std::make_unique<asio::io_context>(static_cast<int>(settings.io_threads))),
      acceptor_(std::make_unique<tcp::acceptor>(*io_)),
      blocking_(std::make_unique<blocking_work_runner>()) {}

http_server::~http_server() { close(); }

result<void> http_server::listen(std::string_view address, unsigned short port) {
  error_code ec;
  const auto ip = asio::ip::make_address_v4(address, ec);
  if (ec) return ec;
  const tcp::endpoint endpoint(ip, port);
  tcp::acceptor acceptor(*io_);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return ec;
  if (auto prepared = platform::prepare_listening_socket(acceptor); !prepared) {
    return prepared.error();
  }
  acceptor.bind(endpoint, ec);
  if (ec) return ec;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ec;
  port_ = acceptor.local_endpoint(ec).port();
  if (ec) return ec;
  *acceptor_ = std::move(acceptor);
  return {};
}

unsigned short http_server::port() const { return port_; }

std::string http_server::address_text() const { return "127.0.0.1:" + std::to_string(port_); }

void http_server::start(request_handler handler) {
  handler_ = std::move(handler);
  asio::co_spawn(*io_, accept_connections(), [](std::exception_ptr) {});
  for (unsigned i = 0; i < settings_.io_threads; ++i) {
    threads_.emplace_back([this] { io_->run(); });
  }
}

asio::awaitable<void> http_server::accept_connections() {
  constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
  for (;;) {
    auto [ec, socket] = co_await acceptor_->async_accept(asio::make_strand(*io_), use_tuple);
    if (!acceptor_->is_open()) co_return;
    if (ec) {
      // Out of descriptors or a connection reset before accept: pause briefly and go on.
      asio::steady_timer pause(*io_, std::chrono::milliseconds(10));
      co_await pause.async_wait(use_tuple);
      continue;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    tcp::socket connection(std::move(socket));
    auto executor = connection.get_executor();
    asio::co_spawn(
        executor,
        serve_connection(std::move(connection),
                         connection_context{settings_, handler_, closing_.token(), *blocking_}),
        // Any failure has already dropped the connection; there is nobody else to tell.
        [](std::exception_ptr) {});
  }
}

void http_server::close() {
  if (!io_) return;
  closing_.cancel();
  io_->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  error_code ignored;
  acceptor_->close(ignored);
  blocking_.reset();
  acceptor_.reset();
  io_.reset();
}

}  // namespace clipboard_host::server
