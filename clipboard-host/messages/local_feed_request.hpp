// The page's request to the feed route: which contacts it watches and since when, and the
// set of directly watched names that the feed's items are matched against.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/messages/monitor_request.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace clipboard_host::messages {

// Names compared exactly; looked up by string_view without a copy.
using direct_name_set = std::set<std::string, std::less<>>;

// Decodes the request body's first value with the usual key rules and checks it: `Since` at
// least 1, `Until` (when given) at least 1, at most 100 monitors (none is fine). Errors:
// local_feed_errc::invalid_request.
result<monitor_request> decode_local_feed_request(const boost::json::value& body);

// The names of the monitors whose kind is exactly "direct".
direct_name_set direct_names(const monitor_request& request);

}  // namespace clipboard_host::messages
