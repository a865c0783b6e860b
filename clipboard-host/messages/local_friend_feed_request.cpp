#include "clipboard-host/messages/local_friend_feed_request.hpp"

#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/messages/local_friend_feed_errc.hpp"

#include <utility>

namespace clipboard_host::messages {
namespace {

const core::json_record<feed_monitor>& monitor_json() {
  static const core::json_record<feed_monitor> table{
      {"kind", &feed_monitor::Kind},
      {"name", &feed_monitor::Name},
  };
  return table;
}

const core::json_record<feed_request>& request_json() {
  static const core::json_record<feed_request> table{
      {"since", &feed_request::Since},
      {"monitors", &feed_request::Monitors, monitor_json()},
  };
  return table;
}

}  // namespace

result<feed_request> decode_feed_request(const boost::json::value& body) {
  auto decoded = core::decode_record(body, request_json());
  if (!decoded) return feed_errc::invalid_request;
  if (decoded->Since < 1 || decoded->Monitors.size() > max_feed_monitors) {
    return feed_errc::invalid_request;
  }
  return std::move(*decoded);
}

direct_name_set direct_names(const feed_request& request) {
  direct_name_set names;
  for (const auto& monitor : request.Monitors) {
    if (monitor.Kind == "direct") names.insert(monitor.Name);
  }
  return names;
}

}  // namespace clipboard_host::messages
