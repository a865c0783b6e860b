// The head of an answer as it goes on the wire: the status line, the handler's fields in their
// order and its fixed lines, then the fields the server owns (Date, Content-Length, or for a stream
// "Transfer-Encoding: chunked", a sniffed Content-Type and "Connection: close"), written straight
// into one text that the body can follow in a single gathered write.
#pragma once

#include <string>

#include "clipboard-host/server/response.hpp"

namespace clipboard_host::server {

// Whether an answer of this status may carry a body (not 1xx, 204 or 304).
bool status_allows_body(http::status status);

// Replaces `out` with the head of `answer`; its capacity is kept, so a connection reuses it from
// request to request. The handler's own Date, Content-Length, Transfer-Encoding and Connection
// fields give way to the server's, and a status without a body carries no Content-Type.
void write_response_head(const response& answer, bool keep_alive, std::string& out);

}  // namespace clipboard_host::server
