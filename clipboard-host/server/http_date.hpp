// HTTP dates: the IMF-fixdate that "Last-Modified" carries, and the three forms a browser may send
// in "If-Modified-Since", "If-Unmodified-Since" and "If-Range".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::server {

// Formats an instant as an IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string format_http_date(std::chrono::sys_seconds time);

// Parses an IMF-fixdate, an RFC 850 date ("Sunday, 06-Nov-94 08:49:37 GMT") or an asctime date
// ("Sun Nov  6 08:49:37 1994"). Names are case-sensitive; the weekday must be a valid name but is
// not checked against the date. Returns nothing when the text is none of these forms.
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

}  // namespace clipboard_host::server
