#include "clipboard-host/net/loopback_client.hpp"

#include "clipboard-host/net/request_checks.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <exception>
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

// How far one exchange got; the socket's closing by the deadline or a cancel shows up as an
// aborted operation, which these flags explain.
struct progress {
  bool headers_done = false;
  bool timed_out = false;
  bool cancelled = false;

  bool stopped() const { return timed_out || cancelled; }
};

asio::awaitable<result<unsigned>> exchange(tcp::socket& socket, tcp::endpoint endpoint,
                                           const http::request<http::string_body>& message,
                                           bool head, const response_handler& handler,
                                           progress& state) {
  // A stop that ran before the exchange began closed a socket not yet open, and connecting
  // would open it again: such an exchange must not begin.
  if (state.stopped()) co_return make_error_code(http_call_errc::cancelled);
  if (auto [ec] = co_await socket.async_connect(endpoint, no_throw); ec) co_return ec;
  if (auto [ec, n] = co_await http::async_write(socket, message, no_throw); ec) co_return ec;

  beast::flat_buffer buffer;
  // Beast reads as much as the buffer has room for: without this every read of a large body
  // would take 512 bytes, one system call each.
  buffer.reserve(64 * 1024);
  std::optional<http::response_parser<handed_body>> parser;
  // An interim 1xx answer is followed by the real one.
  do {
    parser.emplace();
    parser->body_limit(boost::none);
    if (head) parser->skip(true);
    if (auto [ec, n] = co_await http::async_read_header(socket, buffer, *parser, no_throw); ec) {
      co_return is_malformed_head(ec) ? make_error_code(http_call_errc::malformed_response) : ec;
    }
  } while (parser->get().result_int() < 200);

  const unsigned status = parser->get().result_int();
  state.headers_done = true;
  if (!handler.on_headers(status)) co_return status;

  // What arrived before a failure has been handed over first, as it would be with more reads.
  auto& body = parser->get().body();
  body.handler = &handler;
  auto [ec, n] = co_await http::async_read(socket, buffer, *parser, no_throw);
  if (body.stopped) co_return status;
  if (ec) co_return make_error_code(http_call_errc::body_incomplete);
  co_return status;
}

}  // namespace

result<unsigned> loopback_client::perform(const outgoing_request& request,
                                          const response_handler& handler,
                                          const core::cancel_token& cancelled) const {
  if (auto checked = check_request(request); !checked) return checked.error();
  const auto target = parse_request_target(request.url);
  if (!target) return target.error();
  if (target->https) return make_error_code(http_call_errc::invalid_request);
  const auto endpoint = loopback_endpoint(*target);
  if (!endpoint) return endpoint.error();
  const auto message = request_message(request, *target);

  asio::io_context io(1);
  tcp::socket socket(io);
  progress state;
  const auto stop = [&socket] {
    error_code ignored;
    socket.close(ignored);
  };

  asio::steady_timer deadline(io, timeout_);
  deadline.async_wait([&](error_code ec) {
    if (ec) return;
    state.timed_out = true;
    stop();
  });
  // Destroyed before the io_context: a cancel that comes later finds nothing to post to. A token
  // cancelled already posts its stop at once, ahead of the exchange, which then does not begin.
  const auto registration = cancelled.on_cancel([&] {
    asio::post(io, [&] {
      state.cancelled = true;
      stop();
    });
  });

  std::optional<result<unsigned>> outcome;
  std::exception_ptr failure;
  asio::co_spawn(io, exchange(socket, *endpoint, message, request.method == "HEAD", handler, state),
                 [&](std::exception_ptr thrown, result<unsigned> done) {
                   failure = thrown;
                   outcome = done;
                   deadline.cancel();
                   stop();
                 });
  io.run();

  if (failure) std::rethrow_exception(failure);
  if (!outcome) return make_error_code(http_call_errc::cancelled);
  if (*outcome) return *outcome;
  if (state.cancelled) return make_error_code(http_call_errc::cancelled);
  if (state.headers_done) return make_error_code(http_call_errc::body_incomplete);
  if (state.timed_out) return make_error_code(asio::error::timed_out);
  return outcome->error();
}

}  // namespace clipboard_host::net
