// Feeding HTTP bytes to Beast's parsers without letting them throw: their fields refuse a name or
// value over 64 KiB by throwing std::length_error from inside the parse, and inside one of
// Beast's reads that exception would leave the event loop, not the awaiting coroutine. These
// reads parse in the coroutine itself, where such a field reads as a head over the limit.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <cstddef>
#include <stdexcept>

namespace clipboard_host::core {

// Parses what `buffer` holds and consumes what the parser used; need_more when it wants more,
// header_limit for a field too long to hold.
template <bool is_request>
boost::beast::error_code parse_buffered(boost::beast::http::basic_parser<is_request>& parser,
                                        boost::beast::flat_buffer& buffer) {
  boost::beast::error_code ec;
  try {
    buffer.consume(parser.put(buffer.data(), ec));
  } catch (const std::length_error&) {
    // The parser is left mid-field: the message ends here.
    ec = boost::beast::http::error::header_limit;
  }
  return ec;
}

// One read through the parser, as Beast's async_read_some: parses what is buffered first, reads
// up to `read_size` bytes at a time while the parser needs more, and reports the peer's end as
// end_of_stream (no byte of a message yet) or as the parser's own end of input.
template <class Stream, bool is_request>
boost::asio::awaitable<boost::beast::error_code> read_and_parse(
    Stream& stream, boost::beast::flat_buffer& buffer,
    boost::beast::http::basic_parser<is_request>& parser, std::size_t read_size = 16 * 1024) {
  namespace http = boost::beast::http;
  boost::beast::error_code ec = http::error::need_more;
  if (buffer.size() > 0) ec = parse_buffered(parser, buffer);
  while (ec == http::error::need_more) {
    auto [read_error, n] = co_await stream.async_read_some(
        buffer.prepare(read_size), boost::asio::as_tuple(boost::asio::use_awaitable));
    buffer.commit(n);
    if (read_error == boost::asio::error::eof) {
      if (!parser.got_some()) co_return http::error::end_of_stream;
      boost::beast::error_code end;
      parser.put_eof(end);
      co_return end;
    }
    if (read_error) co_return read_error;
    ec = parse_buffered(parser, buffer);
  }
  co_return ec;
}

}  // namespace clipboard_host::core
