#include "clipboard-host/server/connection.hpp"

#include "clipboard-host/server/content_sniffing.hpp"
#include "clipboard-host/server/http_date.hpp"
#include "clipboard-host/server/request_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace clipboard_host::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t file_chunk_size = 64 * 1024;

using request_parser = http::request_parser<http::buffer_body>;

// The Date header changes once a second; each I/O thread formats it once per second. The cache
// holds plain characters: with mingw-w64's emulated TLS a thread's storage is freed before the
// destructors of its thread_local objects run, so a thread_local std::string would free garbage
// at every thread exit and corrupt the heap.
struct date_cache {
  std::int64_t second = -1;
  std::array<char, 32> text{};
  std::size_t size = 0;
};
static_assert(std::is_trivially_destructible_v<date_cache>,
              "a thread_local with a destructor corrupts the heap on mingw-w64");

std::string_view http_date_now() {
  thread_local date_cache cache;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (now.time_since_epoch().count() != cache.second) {
    const std::string text = format_http_date(now);
    cache.size = std::min(text.size(), cache.text.size());
    std::copy_n(text.data(), cache.size, cache.text.data());
    cache.second = now.time_since_epoch().count();
  }
  return std::string_view(cache.text.data(), cache.size);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The body as the handler reads it, straight from the connection's parser.
class parser_body_reader final : public body_reader {
 public:
  parser_body_reader(beast::tcp_stream& stream, beast::flat_buffer& buffer, request_parser& parser,
                     asio::steady_timer& body_done)
      : stream_(stream), buffer_(buffer), parser_(parser), body_done_(body_done) {
    const auto expect = parser_.get()[http::field::expect];
    expects_continue_ = equals_ignoring_case(expect, "100-continue");
  }

  asio::awaitable<result<std::size_t>> read_some(std::span<char> out) override {
    if (parser_.is_done() || out.empty()) co_return std::size_t{0};
    if (expects_continue_) {
      expects_continue_ = false;
      static constexpr std::string_view continue_line = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(continue_line), use_tuple);
      if (ec) co_return ec;
    }
    for (;;) {
      auto& body = parser_.get().body();
      body.data = out.data();
      body.size = out.size();
      auto [ec, n] = co_await http::async_read_some(stream_, buffer_, parser_, use_tuple);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) co_return ec;
      const std::size_t got = out.size() - parser_.get().body().size;
      if (parser_.is_done()) body_done_.cancel();
      if (got > 0 || parser_.is_done()) co_return got;
    }
  }

 private:
  beast::tcp_stream& stream_;
  beast::flat_buffer& buffer_;
  request_parser& parser_;
  asio::steady_timer& body_done_;
  bool expects_continue_ = false;
};

asio::awaitable<void> wait_forever(asio::steady_timer& timer) {
  timer.expires_at(asio::steady_timer::time_point::max());
  co_await timer.async_wait(use_tuple);
}

// Watches for the peer closing the connection while the handler runs, once the body has been
// read (before that, reading the socket belongs to the handler). Early bytes of a pipelined
// request are kept in the buffer. Never completes by itself. Sets `peer_closed` when the peer
// has sent its end of the stream, even when the handler won the race: that end is reported only
// once, so the next read would wait for ever.
asio::awaitable<void> watch_peer(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                 const request_parser& parser, asio::steady_timer& body_done,
                                 core::cancel_source& request_cancel, bool& peer_closed) {
  // This coroutine is cancelled after nearly every request, when the handler wins: it checks the
  // state itself rather than let its next co_await throw, since an exception per request costs
  // more than the request (unwinding takes a process-wide lock).
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto cancelled = [](const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
  };
  asio::steady_timer idle(co_await asio::this_coro::executor);
  if (!parser.is_done()) {
    co_await body_done.async_wait(use_tuple);
    if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
  }
  if (buffer.size() == 0) {
    auto [ec, n] = co_await stream.socket().async_read_some(buffer.prepare(4096), use_tuple);
    // What the read got counts even when the handler has just won: bytes of the next request
    // must not be dropped, nor the peer's end.
    if (!ec) {
      buffer.commit(n);
    } else if (ec != asio::error::operation_aborted) {
      peer_closed = true;
    }
    if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
    if (peer_closed) request_cancel.cancel();
  }
  co_await wait_forever(idle);
}

response internal_error() {
  return error_answer(http::status::internal_server_error, "500 Internal Server Error");
}

asio::awaitable<response> run_handler(const request_handler& handler, request& req) {
  try {
    co_return co_await handler(req);
  } catch (const std::exception&) {
    co_return internal_error();
  }
}

// A refusal the server gives before any handler: plain text, neither gate header, then close.
asio::awaitable<void> refuse(beast::tcp_stream& stream, http::status status,
                             std::string_view text) {
  http::response<http::string_body> message{status, 11};
  message.set(http::field::date, http_date_now());
  message.set(http::field::content_type, "text/plain; charset=utf-8");
  message.set(http::field::connection, "close");
  message.body() = std::string(text);
  message.prepare_payload();
  co_await http::async_write(stream, message, use_tuple);
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

http::status refusal_status(const beast::error_code& ec) {
  if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
  if (ec == http::error::bad_transfer_encoding) return http::status::not_implemented;
  return http::status::bad_request;
}

bool is_parse_error(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

std::string_view refusal_text(http::status status) {
  switch (status) {
    case http::status::request_header_fields_too_large:
      return "431 Request Header Fields Too Large";
    case http::status::not_implemented:
      return "Unsupported transfer encoding";
    default:
      return "400 Bad Request";
  }
}

bool status_allows_body(http::status status) {
  const auto code = static_cast<unsigned>(status);
  return !(code < 200 || code == 204 || code == 304);
}

// Fills the headers the server owns: Date, Content-Length, a sniffed Content-Type.
void complete_headers(response& answer, http::fields& fields) {
  fields = std::move(answer.headers);
  fields.set(http::field::date, http_date_now());
  if (!status_allows_body(answer.status)) {
    fields.erase(http::field::content_length);
    fields.erase(http::field::content_type);
    return;
  }
  fields.set(http::field::content_length, std::to_string(answer.body_size()));
  if (answer.body_size() > 0 && fields.find(http::field::content_type) == fields.end() &&
      !answer.file) {
    fields.set(http::field::content_type, sniff_content_type(answer.body));
  }
}

// A file body of one piece that fits one chunk, such as most of the page's files.
bool is_small_file(const response& answer) {
  return answer.file && answer.segments.size() == 1 && answer.segments.front().from_file &&
         answer.segments.front().length <= file_chunk_size;
}

// Reads one file segment whole; a file that shrank since its size was taken is an error.
beast::error_code read_segment(beast::file& file, const body_segment& segment, std::string& out) {
  beast::error_code ec;
  file.seek(segment.offset, ec);
  if (ec) return ec;
  out.resize(static_cast<std::size_t>(segment.length));
  std::size_t filled = 0;
  while (filled < out.size()) {
    const auto got = file.read(out.data() + filled, out.size() - filled, ec);
    if (ec) return ec;
    if (got == 0) return beast::error_code(asio::error::eof);
    filled += got;
  }
  return {};
}

asio::awaitable<beast::error_code> write_answer(beast::tcp_stream& stream, response& answer,
                                                bool keep_alive, bool head_only) {
  const bool with_body = status_allows_body(answer.status) && !head_only;
  // Small files go out with their headers in one write, as in-memory bodies do.
  if (!answer.file || is_small_file(answer)) {
    http::response<http::string_body> message{answer.status, 11};
    complete_headers(answer, message.base());
    message.keep_alive(keep_alive);
    if (with_body && answer.file) {
      if (auto ec = read_segment(*answer.file, answer.segments.front(), message.body())) {
        co_return ec;
      }
    } else if (with_body) {
      message.body() = std::move(answer.body);
    }
    http::response_serializer<http::string_body> serializer{message};
    if (!with_body) serializer.split(true);
    auto [ec, n] = with_body ? co_await http::async_write(stream, serializer, use_tuple)
                             : co_await http::async_write_header(stream, serializer, use_tuple);
    co_return ec;
  }

  http::response<http::buffer_body> message{answer.status, 11};
  complete_headers(answer, message.base());
  message.keep_alive(keep_alive);
  message.body().data = nullptr;
  message.body().more = true;
  http::response_serializer<http::buffer_body> serializer{message};
  if (auto [ec, n] = co_await http::async_write_header(stream, serializer, use_tuple); ec) {
    co_return ec;
  }
  if (!with_body) co_return beast::error_code{};

  std::string chunk;
  for (const auto& segment : answer.segments) {
    if (!segment.from_file) {
      chunk = segment.text;
      auto [ec, n] = co_await asio::async_write(stream, asio::buffer(chunk), use_tuple);
      if (ec) co_return ec;
      continue;
    }
    beast::error_code ec;
    answer.file->seek(segment.offset, ec);
    if (ec) co_return ec;
    std::uint64_t remaining = segment.length;
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(remaining, file_chunk_size)));
    while (remaining > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
      const auto got = answer.file->read(chunk.data(), want, ec);
      if (ec) co_return ec;
      // A file that shrank after its size was taken cannot fill the promised length.
      if (got == 0) co_return beast::error_code(asio::error::eof);
      auto [write_ec, n] = co_await asio::async_write(stream, asio::buffer(chunk.data(), got),
                                                      use_tuple);
      if (write_ec) co_return write_ec;
      remaining -= got;
    }
  }
  co_return beast::error_code{};
}

// Reads and discards what the handler left unread, within `limit`; false when more remains.
asio::awaitable<bool> drain_body(parser_body_reader& reader, const request_parser& parser,
                                 std::size_t limit) {
  std::array<char, 16 * 1024> scratch;
  std::size_t drained = 0;
  while (!parser.is_done()) {
    if (drained >= limit) co_return false;
    auto got = co_await reader.read_some(scratch);
    if (!got) co_return false;
    drained += *got;
  }
  co_return true;
}

std::size_t count_fields(const http::fields& fields, http::field name) {
  const auto [first, last] = fields.equal_range(name);
  return static_cast<std::size_t>(std::distance(first, last));
}

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket socket, connection_context context) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  bool first_request = true;

  for (;;) {
    // Between keep-alive requests the connection may idle as long as it likes; the header
    // deadline starts with the next request's first byte.
    if (!first_request && buffer.size() == 0) {
      auto [ec, n] = co_await stream.socket().async_read_some(buffer.prepare(4096), use_tuple);
      if (ec) co_return;
      buffer.commit(n);
    }
    first_request = false;

    request_parser parser;
    parser.header_limit(static_cast<std::uint32_t>(context.settings.header_limit));
    parser.body_limit(boost::none);
    stream.expires_after(context.settings.header_timeout);
    auto [read_ec, header_bytes] = co_await http::async_read_header(stream, buffer, parser,
                                                                    use_tuple);
    stream.expires_never();
    if (read_ec) {
      if (is_parse_error(read_ec)) {
        const auto status = refusal_status(read_ec);
        co_await refuse(stream, status, refusal_text(status));
      }
      co_return;
    }

    const auto& header = parser.get();
    const auto host_count = count_fields(header.base(), http::field::host);
    if (host_count > 1 || (host_count == 0 && header.version() >= 11)) {
      co_await refuse(stream, http::status::bad_request, "400 Bad Request: missing required Host header");
      co_return;
    }
    if (const auto te = header[http::field::transfer_encoding];
        !te.empty() && !equals_ignoring_case(te, "chunked")) {
      co_await refuse(stream, http::status::not_implemented, "Unsupported transfer encoding");
      co_return;
    }

    const bool keep_alive = header.keep_alive();
    if (header.method() == http::verb::options && header.target() == "*") {
      response answer;
      answer.headers.set(http::field::content_length, "0");
      if (co_await write_answer(stream, answer, keep_alive, false)) co_return;
      if (!keep_alive) co_return;
      continue;
    }

    auto target = parse_request_target(header.target());
    if (!target) {
      co_await refuse(stream, http::status::bad_request, "400 Bad Request");
      co_return;
    }

    asio::steady_timer body_done(stream.get_executor(), asio::steady_timer::time_point::max());
    parser_body_reader body(stream, buffer, parser, body_done);
    core::cancel_source request_cancel;
    auto closing = context.closing.on_cancel([&request_cancel] { request_cancel.cancel(); });

    request req;
    req.method = header.method();
    req.method_text = header.method_string();
    req.path = std::move(target->path);
    req.host = target->authority ? *target->authority : std::string(header[http::field::host]);
    req.headers = &header.base();
    req.body = &body;
    req.cancelled = request_cancel.token();
    req.blocking = &context.blocking;

    bool peer_closed = false;
    auto outcome = co_await (run_handler(context.handler, req) ||
                             watch_peer(stream, buffer, parser, body_done, request_cancel,
                                        peer_closed));
    if (request_cancel.cancelled() || outcome.index() != 0) co_return;
    auto answer = std::move(std::get<0>(outcome));

    const bool drained = co_await drain_body(body, parser, context.settings.drain_limit);
    const bool keep = keep_alive && drained && !answer.close && !peer_closed;
    const bool head_only = header.method() == http::verb::head;
    if (co_await write_answer(stream, answer, keep, head_only)) co_return;
    if (!keep) {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
  }
}

}  // namespace clipboard_host::server
