#include "clipboard-host/server/request_parsing.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>

#include <stdexcept>

namespace clipboard_host::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

beast::error_code parse_buffered(request_parser& parser, beast::flat_buffer& buffer) {
  beast::error_code ec;
  try {
    buffer.consume(parser.put(buffer.data(), ec));
  } catch (const std::length_error&) {
    // A field name or value longer than the fields hold; the parser is left in an unknown
    // state, and the connection ends with the refusal.
    ec = http::error::header_limit;
  }
  return ec;
}

asio::awaitable<beast::error_code> read_and_parse(beast::tcp_stream& stream,
                                                  beast::flat_buffer& buffer,
                                                  request_parser& parser) {
  constexpr std::size_t read_size = 16 * 1024;
  beast::error_code ec = http::error::need_more;
  if (buffer.size() > 0) ec = parse_buffered(parser, buffer);
  while (ec == http::error::need_more) {
    auto [read_error, n] = co_await stream.async_read_some(buffer.prepare(read_size),
                                                           asio::as_tuple(asio::use_awaitable));
    buffer.commit(n);
    if (read_error == asio::error::eof) {
      if (!parser.got_some()) co_return http::error::end_of_stream;
      beast::error_code end;
      parser.put_eof(end);
      co_return end;
    }
    if (read_error) co_return read_error;
    ec = parse_buffered(parser, buffer);
  }
  co_return ec;
}

}  // namespace clipboard_host::server
