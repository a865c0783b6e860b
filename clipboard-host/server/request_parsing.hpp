// Feeding a request's bytes to Beast's parser without letting it throw: its fields refuse a
// name or value over 64 KiB by throwing std::length_error from inside the parse, which on an I/O
// thread would end the program. Such a field reads as a head over the limit instead.
#pragma once

#include "clipboard-host/server/socket_request_body.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace clipboard_host::server {

// Parses what `buffer` holds and consumes what the parser used; need_more when it wants more.
boost::beast::error_code parse_buffered(request_parser& parser, boost::beast::flat_buffer& buffer);

// One read through the parser, as Beast's async_read_some: parses what is buffered first, reads
// from the stream while the parser needs more, and reports the peer's end as end_of_stream (no
// byte of a message yet) or the parser's partial_message.
boost::asio::awaitable<boost::beast::error_code> read_and_parse(boost::beast::tcp_stream& stream,
                                                                boost::beast::flat_buffer& buffer,
                                                                request_parser& parser);

}  // namespace clipboard_host::server
