#include "clipboard-host/server/connection.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard-host/core/http_parsing.hpp"
#include "clipboard-host/platform/file_transmission.hpp"
#include "clipboard-host/server/request_head_errc.hpp"
#include "clipboard-host/server/request_target.hpp"
#include "clipboard-host/server/response_head.hpp"
#include "clipboard-host/server/route_refusal.hpp"
#include "clipboard-host/server/socket_request_body.hpp"

namespace clipboard_host::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_size = 16 * 1024;

// The requests the server refuses itself, before any handler: what Beast's parser reports,
// and the flaws it lets through that this server does not serve.
const refusal_table& connection_refusals() {
  static const refusal_table table{
      {
          {http::error::header_limit, http::status::request_header_fields_too_large,
           "431 Request Header Fields Too Large"},
          {request_head_errc::unsupported_transfer_encoding, http::status::not_implemented,
           "Unsupported transfer encoding"},
          {request_head_errc::host_missing_or_repeated, http::status::bad_request,
           "400 Bad Request: missing required Host header"},
          {body_too_slow(), http::status::request_timeout, "408 Request Timeout"},
      },
      // Every other flaw of the request line, a header or the target is a bad request.
      {http::status::bad_request, "400 Bad Request"}};
  return table;
}

// The refusal for a head that could not be read; none when the connection simply ended (the
// peer closed, the header time-out passed), which is closed without an answer.
std::optional<error_code> refusal_for(const beast::error_code& read_error) {
  if (read_error.category() != http::make_error_code(http::error::bad_method).category() ||
      read_error == http::error::end_of_stream || read_error == http::error::partial_message) {
    return std::nullopt;
  }
  if (read_error == http::error::bad_transfer_encoding) {
    return make_error_code(request_head_errc::unsupported_transfer_encoding);
  }
  return read_error;
}

// The fields the connection itself reads, found in one walk of the head: a lookup by name
// compares names case-insensitively down a tree, and most heads are a handful of fields.
struct head_fields {
  std::size_t hosts = 0;
  // The first of each, or empty.
  std::string_view host;
  std::string_view transfer_encoding;
  std::string_view expect;
};

head_fields read_head_fields(const http::request_header<>& head) {
  head_fields found;
  for (const auto& field : head) {
    switch (field.name()) {
      case http::field::host:
        if (found.hosts++ == 0) found.host = field.value();
        break;
      case http::field::transfer_encoding:
        if (found.transfer_encoding.empty()) found.transfer_encoding = field.value();
        break;
      case http::field::expect:
        if (found.expect.empty()) found.expect = field.value();
        break;
      default:
        break;
    }
  }
  return found;
}

// The refusal for a head the parser accepted but the server does not serve.
std::optional<error_code> refusal_for(const http::request_header<>& head,
                                      const head_fields& fields) {
  if (fields.hosts > 1 || (fields.hosts == 0 && head.version() >= 11)) {
    return make_error_code(request_head_errc::host_missing_or_repeated);
  }
  if (!fields.transfer_encoding.empty() && !beast::iequals(fields.transfer_encoding, "chunked")) {
    return make_error_code(request_head_errc::unsupported_transfer_encoding);
  }
  return std::nullopt;
}

bool is_server_wide_options(const http::request_header<>& head) {
  return head.method() == http::verb::options && head.target() == "*";
}

// One accepted connection: the framing of its requests, its own refusals and the writing of the
// answers. Each request's body, with the watch for the page hanging up, is a stream of its own
// (socket_request_body) that lives as long as the request.
class connection {
 public:
  connection(tcp::socket socket, connection_context context)
      : stream_(std::move(socket)),
        registration_(context.connections.enter(stream_.get_executor(), stream_.socket())),
        context_(context) {}

  // Read the head, refuse or build the request, handle, write; until either side ends.
  asio::awaitable<void> serve() {
    for (bool first = true;; first = false) {
      // Each step goes through the scheduler only when it must wait for the socket: a head that
      // has arrived whole is parsed where it lies, and an answer the socket takes at once
      // leaves at once.
      if (!first && buffer_.size() == 0 && !co_await wait_for_next_request()) co_return;
      auto ec = parse_buffered_head();
      if (ec == http::error::need_more) ec = co_await read_rest_of_head();
      if (ec) {
        if (const auto refused = refusal_for(ec)) co_await refuse(*refused);
        co_return;
      }
      auto& head = parser_->get();
      const head_fields fields = read_head_fields(head);
      if (const auto refused = refusal_for(head, fields)) {
        co_await refuse(*refused);
        co_return;
      }
      const bool keep_alive = head.keep_alive();
      const bool head_only = head.method() == http::verb::head;
      socket_request_body body(
          connection_io{stream_, buffer_, context_.settings.drain_limit,
                        context_.settings.body_timeout, context_.settings.body_min_rate, cancel_,
                        cancelled_, context_.closing, context_.blocking},
          *parser_, beast::iequals(fields.expect, "100-continue"));

      response answer;
      if (is_server_wide_options(head)) {
        answer.headers.set(http::field::content_length, "0");
      } else {
        auto target = parse_request_target(head.target());
        if (!target) {
          co_await refuse(target.error());
          co_return;
        }
        request req;
        req.method = head.method();
        req.method_text = head.method_string();
        req.path = std::move(target->path);
        req.query = std::move(target->query);
        req.host = target->authority ? std::move(*target->authority) : std::string(fields.host);
        // The head's fields go to the request whole: the parser needs none of them for the body.
        req.headers = std::move(head.base());
        // The only catch-all of a request: a handler that throws still gets an answer.
        try {
          answer = co_await context_.handler(req, body);
        } catch (const std::exception&) {
          answer = internal_error();
        }
        // The page hung up while the handler waited, or the server is closing.
        if (cancelled_.cancelled()) co_return;
        // A body that came too slowly is answered alike on every route, whatever the route made
        // of the failed read.
        if (body.ran_out_of_time()) {
          answer = connection_refusals().answer(body_too_slow());
          answer.close = true;
        }
      }

      // The answer goes out as soon as it is ready: a body the peer has not sent whole (or
      // never will) is read by the lingering close, within its bounds, after the answer.
      const bool drained = body.read_to_end() || body.drain_buffered();
      const bool keep = keep_alive && drained && !answer.close && !body.peer_closed();
      if (!write(answer, keep, head_only) && co_await write_rest(answer, &body)) co_return;
      if (!keep) {
        if (!body.peer_closed()) {
          co_await close_lingering(context_.settings.linger_limit +
                                   (drained ? 0 : context_.settings.drain_limit));
        }
        co_return;
      }
    }
  }

 private:
  // Between keep-alive requests the connection may idle as long as it likes; the header
  // deadline starts with the next request's first byte.
  asio::awaitable<bool> wait_for_next_request() {
    // Idle, it is the first to go when the server is at its bound on connections.
    registration_->set_idle(true);
    auto [ec, n] = co_await stream_.socket().async_read_some(buffer_.prepare(read_size), use_tuple);
    registration_->set_idle(false);
    if (ec) co_return false;
    buffer_.commit(n);
    co_return true;
  }

  // Starts the next request's parser on what the buffer holds; need_more when the head has
  // not arrived whole. The parser keeps its place for the rest.
  beast::error_code parse_buffered_head() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(context_.settings.header_limit));
    parser_->body_limit(boost::none);
    if (buffer_.size() == 0) return http::error::need_more;
    return core::parse_buffered(*parser_, buffer_);
  }

  asio::awaitable<beast::error_code> read_rest_of_head() {
    stream_.expires_after(context_.settings.header_timeout);
    beast::error_code ec;
    while (!ec && !parser_->is_header_done())
      ec = co_await core::read_and_parse(stream_, buffer_, *parser_);
    stream_.expires_never();
    co_return ec;
  }

  // A refusal the server gives before any handler: plain text, neither gate header, then close.
  asio::awaitable<void> refuse(const error_code& error) {
    const auto [status, text] = connection_refusals().find(error);
    response answer;
    answer.status = status;
    answer.headers.set(http::field::content_type, "text/plain; charset=utf-8");
    answer.body = std::string(text);
    if (!write(answer, false, false) && co_await write_rest(answer)) co_return;
    co_await close_lingering(context_.settings.linger_limit);
  }

  // Ends a connection whose peer may still be sending (a body left unread, a refused request):
  // stops sending, then reads and discards what still arrives, for the linger time and up to
  // `limit` bytes, before the socket closes. Closing with unread bytes makes the kernel reset the
  // connection, and a reset can destroy the answer before the peer has read it; a browser still
  // uploading would show a network error instead of the answer.
  asio::awaitable<void> close_lingering(std::size_t limit) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(context_.settings.linger_time);
    std::array<char, 16 * 1024> scratch;
    std::size_t discarded = 0;
    while (discarded < limit) {
      auto [ec, n] = co_await stream_.async_read_some(asio::buffer(scratch), use_tuple);
      if (ec) break;
      discarded += n;
    }
    stream_.close();
  }

  // Writes the answer's head and sends head and body together, as far as the socket takes them
  // at once; false when the rest must be awaited with write_rest (a file body, a body the
  // socket did not take whole, or a failed send, which write_rest reports).
  bool write(const response& answer, bool keep_alive, bool head_only) {
    write_response_head(answer, keep_alive, pending_text_);
    const bool with_body = status_allows_body(answer.status) && !head_only;
    const auto kind = answer.kind();
    streams_file_ = kind == body_kind::file && with_body;
    streams_pieces_ = kind == body_kind::stream && with_body;
    gathered_body_ =
        with_body && kind == body_kind::text ? std::string_view(answer.body) : std::string_view();
    gathered_sent_ = 0;
    send_error_ = {};
    if (streams_file_ || streams_pieces_) return false;
    auto& socket = stream_.socket();
    if (!socket.non_blocking()) socket.non_blocking(true, send_error_);
    if (!send_error_) gathered_sent_ = socket.write_some(gathered(), send_error_);
    if (send_error_ == asio::error::would_block || send_error_ == asio::error::try_again) {
      send_error_ = {};
    }
    return !send_error_ && gathered_sent_ == pending_text_.size() + gathered_body_.size();
  }

  std::array<asio::const_buffer, 2> gathered() const {
    return {asio::buffer(pending_text_), asio::buffer(gathered_body_)};
  }

  // `watch` is the request's body, which watches for the page hanging up while a streamed body
  // waits for its next piece; refusals, which carry no stream, have none.
  asio::awaitable<beast::error_code> write_rest(const response& answer,
                                                blocking_context* watch = nullptr) {
    if (send_error_) co_return send_error_;
    if (streams_file_) co_return co_await write_from_file(answer);
    if (streams_pieces_ && watch) co_return co_await write_stream(answer, *watch);
    co_return co_await write_whole(gathered(), gathered_sent_, false);
  }

  // Writes `buffers` from `offset` on: what the socket takes at once (unless `try_at_once` is
  // false, when it has just been tried), then the rest awaited with the write deadline, which
  // starts again with every write that makes progress. A peer that reads slowly gets it all; one
  // that stops reading has the connection closed by the deadline.
  template <class Buffers>
  asio::awaitable<beast::error_code> write_whole(const Buffers& buffers, std::size_t offset = 0,
                                                 bool try_at_once = true) {
    beast::buffers_suffix<Buffers> rest(buffers);
    rest.consume(offset);
    auto& socket = stream_.socket();
    beast::error_code ec;
    if (!socket.non_blocking()) socket.non_blocking(true, ec);
    while (!ec && beast::buffer_bytes(rest) > 0) {
      std::size_t sent = 0;
      if (try_at_once) sent = socket.write_some(rest, ec);
      if (!try_at_once || ec == asio::error::would_block || ec == asio::error::try_again) {
        try_at_once = true;
        stream_.expires_after(context_.settings.write_timeout);
        auto [waited, n] = co_await stream_.async_write_some(rest, use_tuple);
        stream_.expires_never();
        ec = waited;
        sent = n;
      }
      rest.consume(sent);
    }
    co_return ec;
  }

  // A file body goes from the file to the socket by the system's own path, never through this
  // program: the head (already in `pending_text_`) and each piece of literal text (a multipart
  // delimiter) go out joined to the file range that follows them.
  asio::awaitable<beast::error_code> write_from_file(const response& answer) {
    for (const auto& segment : answer.segments) {
      if (!segment.from_file) {
        pending_text_.append(segment.text);
        continue;
      }
      if (auto ec = co_await platform::transmit_file(stream_.socket(), pending_text_, *answer.file,
                                                     segment.offset, segment.length,
                                                     context_.settings.write_timeout)) {
        co_return ec;
      }
      pending_text_.clear();
    }
    if (pending_text_.empty()) co_return beast::error_code{};
    co_return co_await write_whole(asio::buffer(pending_text_));
  }

  // A streamed body: the head, then each piece as one chunk as the producer gives it, then the
  // last chunk. While the producer waits the socket is watched, so that the page hanging up (or
  // the server closing) ends the stream at once rather than at the next write.
  asio::awaitable<beast::error_code> write_stream(const response& answer, blocking_context& watch) {
    using namespace asio::experimental::awaitable_operators;
    if (auto ec = co_await write_whole(asio::buffer(pending_text_))) co_return ec;
    // The watch reports a hang-up by cancelling the connection's requests; this timer, cancelled
    // on the connection's loop, carries that to the wait for the next piece.
    const auto executor = stream_.get_executor();
    auto ended =
        std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    const auto wake = [ended, executor] { asio::post(executor, [ended] { ended->cancel(); }); };
    const auto on_hangup = cancelled_.on_cancel(wake);
    const auto on_closing = context_.closing.on_cancel(wake);
    std::array<char, 20> size_line{};
    for (;;) {
      if (cancelled_.cancelled() || context_.closing.cancelled()) {
        co_return asio::error::operation_aborted;
      }
      std::optional<std::string> piece;
      try {
        auto next =
            co_await (answer.stream() || watch.watch_hangup() || ended->async_wait(use_tuple));
        if (next.index() != 0) co_return asio::error::operation_aborted;
        piece = std::move(std::get<0>(next));
      } catch (const std::exception&) {
        // A producer that fails has no answer left to give: the connection ends.
        co_return asio::error::operation_aborted;
      }
      if (!piece) break;
      if (piece->empty()) continue;
      auto* end = std::to_chars(size_line.data(), size_line.data() + size_line.size() - 2,
                                piece->size(), 16)
                      .ptr;
      *end++ = '\r';
      *end++ = '\n';
      const std::array<asio::const_buffer, 3> chunk{
          asio::buffer(size_line.data(), static_cast<std::size_t>(end - size_line.data())),
          asio::buffer(*piece), asio::buffer("\r\n", 2)};
      if (auto ec = co_await write_whole(chunk)) co_return ec;
    }
    co_return co_await write_whole(asio::buffer("0\r\n\r\n", 5));
  }

  beast::tcp_stream stream_;
  // Leaves the registry before the socket closes.
  std::unique_ptr<connection_registry::registration> registration_;
  beast::flat_buffer buffer_;
  connection_context context_;
  std::optional<request_parser> parser_;
  // The head of the answer being written, and for a file answer the literal text before each
  // file range.
  std::string pending_text_;
  // What write() sent at once: the body it gathered behind the head and how much of the two
  // the socket took, or why sending failed; or that a file body follows.
  std::string_view gathered_body_;
  std::size_t gathered_sent_ = 0;
  beast::error_code send_error_;
  bool streams_file_ = false;
  bool streams_pieces_ = false;
  // Fires when the page hangs up while a handler waits, or the server closes meanwhile; the
  // connection ends with it, so one source serves all its requests.
  core::cancel_source cancel_;
  const core::cancel_token cancelled_ = cancel_.token();
};

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket socket, connection_context context) {
  connection state(std::move(socket), context);
  co_await state.serve();
}

}  // namespace clipboard_host::server
