// HTTP dates: the IMF-fixdate that "Last-Modified" carries, and the three forms a browser may send
// in "If-Modified-Since", "If-Unmodified-Since" and "If-Range".
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::server {

// Formats an instant as an IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string format_http_date(std::chrono::sys_seconds time);

// A formatted date kept for as long as the time it formats stays the same: a thread keeps one per
// use (the current second, a file's time), so a date that repeats is formatted once. It holds
// plain characters: with mingw-w64's emulated TLS a thread's storage is freed before the
// destructors of its thread_local objects run, so a thread_local std::string would free garbage
// at every thread exit and corrupt the heap.
class kept_http_date {
 public:
  std::string_view format(std::chrono::sys_seconds time);

 private:
  std::int64_t second_ = std::numeric_limits<std::int64_t>::min();
  std::array<char, 32> text_{};
  std::size_t size_ = 0;
};

// The current time as an IMF-fixdate, formatted once a second on each thread.
std::string_view http_date_now();

// Parses an IMF-fixdate, an RFC 850 date ("Sunday, 06-Nov-94 08:49:37 GMT") or an asctime date
// ("Sun Nov  6 08:49:37 1994"). Names are case-sensitive; the weekday must be a valid name but is
// not checked against the date. Returns nothing when the text is none of these forms.
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

}  // namespace clipboard_host::server
