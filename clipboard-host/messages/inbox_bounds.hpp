// How much the inbox keeps: unhandled messages always; handled ones for 30 days after they were
// handled, and only while the inbox holds no more than 20,000 rows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace clipboard_host::messages {

struct inbox_bounds {
  // Beyond this many rows the oldest handled messages go first; unhandled ones never go, so
  // an inbox of unhandled messages alone may hold more.
  std::size_t max_rows = 20'000;
  // A handled message goes once it has been handled this long.
  std::chrono::milliseconds handled_retention = std::chrono::hours(24 * 30);
};

// What one add may carry, and the body it comes in.
inline constexpr std::size_t max_inbox_add_records = 500;
inline constexpr std::size_t inbox_add_body_limit = 4 * 1024 * 1024;
// The other inbox routes' bodies.
inline constexpr std::size_t inbox_request_limit = 65'536;
// One page of the list.
inline constexpr std::size_t default_inbox_page = 50;
inline constexpr std::size_t max_inbox_page = 200;
// The watch list holds what the message routes can watch in one request.
inline constexpr std::size_t max_watch_entries = 100;
// Four bytes for each of the 128 code points the notification route accepts in a name.
inline constexpr std::size_t max_watch_name_bytes = 512;

}  // namespace clipboard_host::messages
