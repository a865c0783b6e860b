#include "clipboard-host/net/loopback_client.hpp"

#include "clipboard-host/net/request_checks.hpp"

#include "clipboard-host/core/http_parsing.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace clipboard_host::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// Only address literals: a name would need a resolver, and could lead off this machine.
result<tcp::endpoint> loopback_endpoint(const request_target& target) {
  std::string host = target.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec || !address.is_loopback()) return make_error_code(http_call_errc::invalid_request);
  return tcp::endpoint(address, target.port);
}

// A head that the parser refused, as opposed to a connection that ended before or during it.
bool is_malformed_head(const error_code& ec) {
  if (ec.category() != make_error_code(http::error::bad_version).category()) return false;
  return ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// A response body that is never stored: the parser hands each piece of it to the caller
// straight from the read buffer, without a copy through a buffer of our own.
struct handed_body {
  struct value_type {
    const response_handler* handler = nullptr;
    // The handler asked for no more.
    bool stopped = false;
  };

  class reader {
   public:
    template <bool is_request, class Fields>
    reader(http::header<is_request, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      ec = {};
      std::size_t used = 0;
      for (const auto piece : beast::buffers_range_ref(buffers)) {
        used += piece.size();
        if (!body_.handler->on_body({static_cast<const char*>(piece.data()), piece.size()})) {
          body_.stopped = true;
          // Any error ends the read; `stopped` tells it from a failure.
          ec = asio::error::operation_aborted;
          break;
        }
      }
      return used;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

http::request<http::string_body> request_message(const outgoing_request& request,
                                                 const request_target& target) {
  http::request<http::string_body> message;
  message.method_string(request.method);
  message.target(target.path_and_query);
  message.version(11);
  message.set(http::field::host,
              target.port == 80 ? target.host : target.host + ":" + std::to_string(target.port));
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  message.body() = std::string(request.body);
  message.prepare_payload();
  return message;
}

// One exchange's socket and how far it got; the socket's closing by the deadline or a cancel
// shows up as an aborted operation, which the flags explain. Shared with the deadline's and the
// cancel's handlers, which may run after the exchange has ended and find it gone.
struct exchange_state {
  explicit exchange_state(const asio::any_io_executor& executor) : socket(executor) {}

  void stop() {
    error_code ignored;
    socket.close(ignored);
  }

  tcp::socket socket;
  bool headers_done = false;
  bool timed_out = false;
  bool cancelled = false;
};

asio::awaitable<result<unsigned>> exchange(exchange_state& state, tcp::endpoint endpoint,
                                           const http::request<http::string_body>& message,
                                           bool head, const response_handler& handler) {
  auto& socket = state.socket;
  if (auto [ec] = co_await socket.async_connect(endpoint, no_throw); ec) co_return ec;
  if (auto [ec, n] = co_await http::async_write(socket, message, no_throw); ec) co_return ec;

  beast::flat_buffer buffer;
  // Large reads: a large body would otherwise take many system calls.
  constexpr std::size_t read_size = 64 * 1024;
  std::optional<http::response_parser<handed_body>> parser;
  // An interim 1xx answer is followed by the real one.
  do {
    parser.emplace();
    parser->body_limit(boost::none);
    if (head) parser->skip(true);
    beast::error_code ec;
    while (!ec && !parser->is_header_done()) {
      ec = co_await core::read_and_parse(socket, buffer, *parser, read_size);
    }
    if (ec) {
      co_return is_malformed_head(ec) ? make_error_code(http_call_errc::malformed_response) : ec;
    }
  } while (parser->get().result_int() < 200);

  const unsigned status = parser->get().result_int();
  state.headers_done = true;
  if (!handler.on_headers(status)) co_return status;

  // What arrived before a failure has been handed over first, as it would be with more reads.
  auto& body = parser->get().body();
  body.handler = &handler;
  beast::error_code ec;
  while (!ec && !parser->is_done()) {
    ec = co_await core::read_and_parse(socket, buffer, *parser, read_size);
  }
  if (body.stopped) co_return status;
  if (ec) co_return make_error_code(http_call_errc::body_incomplete);
  co_return status;
}

}  // namespace

asio::awaitable<result<unsigned>> loopback_client::call(const outgoing_request& request,
                                                        const response_handler& handler,
                                                        const core::cancel_token& cancelled) const {
  if (auto checked = check_request(request); !checked) co_return checked.error();
  const auto target = parse_request_target(request.url);
  if (!target) co_return target.error();
  if (target->https) co_return make_error_code(http_call_errc::invalid_request);
  const auto endpoint = loopback_endpoint(*target);
  if (!endpoint) co_return endpoint.error();
  if (cancelled.cancelled()) co_return make_error_code(http_call_errc::cancelled);
  const auto message = request_message(request, *target);

  const auto executor = co_await asio::this_coro::executor;
  const auto state = std::make_shared<exchange_state>(executor);
  const std::weak_ptr<exchange_state> watched = state;
  asio::steady_timer deadline(executor, timeout_);
  deadline.async_wait([watched](error_code ec) {
    const auto alive = watched.lock();
    if (ec || !alive) return;
    alive->timed_out = true;
    alive->stop();
  });
  // The cancel may come from another thread: the stop runs on the exchange's own.
  const auto registration = cancelled.on_cancel([watched, executor] {
    asio::post(executor, [watched] {
      if (const auto alive = watched.lock()) {
        alive->cancelled = true;
        alive->stop();
      }
    });
  });

  auto outcome = co_await exchange(*state, *endpoint, message, request.method == "HEAD", handler);
  deadline.cancel();
  if (outcome) co_return *outcome;
  if (state->cancelled) co_return make_error_code(http_call_errc::cancelled);
  if (state->headers_done) co_return make_error_code(http_call_errc::body_incomplete);
  if (state->timed_out) co_return make_error_code(asio::error::timed_out);
  co_return outcome.error();
}

result<unsigned> loopback_client::perform(const outgoing_request& request,
                                          const response_handler& handler,
                                          const core::cancel_token& cancelled) const {
  asio::io_context io(1);
  std::optional<result<unsigned>> outcome;
  std::exception_ptr failure;
  asio::co_spawn(io, call(request, handler, cancelled),
                 [&](std::exception_ptr thrown, result<unsigned> done) {
                   failure = thrown;
                   outcome = done;
                 });
  io.run();
  if (failure) std::rethrow_exception(failure);
  if (!outcome) return make_error_code(http_call_errc::cancelled);
  return *outcome;
}

}  // namespace clipboard_host::net
