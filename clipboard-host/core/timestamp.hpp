// Instants of the feed's "received_at": RFC 3339 parsing, full-precision comparison and the
// Unix milliseconds that the page sees.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace clipboard_host::core {

// Seconds from 1970-01-01T00:00:00Z back to 0001-01-01T00:00:00Z, the zero time.
inline constexpr std::int64_t zero_time_unix_seconds = -62135596800;

// A point in time in UTC. The default value is the zero time (year 1), which stands for "no
// time" and sorts before every instant that an RFC 3339 text of year 1 or later names.
struct instant {
  std::int64_t unix_seconds = zero_time_unix_seconds;
  // Always in [0, 999999999], also for instants before 1970.
  std::int32_t nanoseconds = 0;

  friend constexpr auto operator<=>(const instant&, const instant&) = default;

  constexpr bool is_zero() const { return *this == instant{}; }

  // Milliseconds since the Unix epoch, rounded towards minus infinity.
  constexpr std::int64_t unix_milliseconds() const {
    return unix_seconds * 1000 + nanoseconds / 1'000'000;
  }
};

// Writes "<unix seconds>s+<nanoseconds>ns", for diagnostics.
std::ostream& operator<<(std::ostream& out, const instant& at);

// The instant at a count of Unix milliseconds.
instant instant_from_unix_milliseconds(std::int64_t milliseconds) noexcept;

// Parses an RFC 3339 date-time: YYYY-MM-DD, 'T' (or 't'), hh:mm:ss, an optional '.' with one or
// more digits (beyond nanoseconds they are cut off), and 'Z', 'z' or +hh:mm / -hh:mm. Fields
// are range-checked (days per month, leap years); a leap second (:60) is refused.
// Errors: decoding_errc::invalid_timestamp.
result<instant> parse_rfc3339(std::string_view text) noexcept;

}  // namespace clipboard_host::core
