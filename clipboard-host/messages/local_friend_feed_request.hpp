// The page's request to the feed route: which contacts it watches and since when, and the
// set of directly watched names that the feed's items are matched against.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace clipboard_host::messages {

inline constexpr std::size_t feed_request_limit = 65'536;
inline constexpr std::size_t max_feed_monitors = 100;

struct feed_monitor {
  std::string Kind;
  std::string Name;
};

struct feed_request {
  // Milliseconds since the Unix epoch; only messages received at or after it are wanted.
  std::int64_t Since = 0;
  std::vector<feed_monitor> Monitors;
};

// Names compared exactly; looked up by string_view without a copy.
using direct_name_set = std::set<std::string, std::less<>>;

// Decodes the request body's first value with the usual key rules and checks it: `Since` at
// least 1, at most 100 monitors (none is fine). Errors: feed_errc::invalid_request.
result<feed_request> decode_feed_request(const boost::json::value& body);

// The names of the monitors whose kind is exactly "direct".
direct_name_set direct_names(const feed_request& request);

}  // namespace clipboard_host::messages
