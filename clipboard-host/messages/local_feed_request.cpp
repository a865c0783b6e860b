#include "clipboard-host/messages/local_feed_request.hpp"

#include "clipboard-host/messages/local_feed_errc.hpp"

#include <utility>

namespace clipboard_host::messages {

result<monitor_request> decode_local_feed_request(const boost::json::value& body) {
  auto decoded = decode_monitor_request(body);
  if (!decoded) return local_feed_errc::invalid_request;
  if (decoded->Since < 1 || (decoded->Until && *decoded->Until < 1) ||
      decoded->Monitors.size() > max_monitors) {
    return local_feed_errc::invalid_request;
  }
  return std::move(*decoded);
}

direct_name_set direct_names(const monitor_request& request) {
  direct_name_set names;
  for (const auto& monitor : request.Monitors) {
    // The set merges repeated names; without a direct monitor it stays empty, and then no item can
    // qualify.
    if (monitor.Kind == "direct") names.insert(monitor.Name);
  }
  return names;
}

}  // namespace clipboard_host::messages
