#include "clipboard-host/messages/wechat_notifications_request.hpp"

#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/core/text.hpp"
#include "clipboard-host/messages/wechat_notifications_errc.hpp"

namespace clipboard_host::messages {
namespace {

bool is_valid_conversation(const monitor& entry) {
  if (core::is_blank(entry.Name)) return false;
  if (core::count_code_points(entry.Name) > max_monitor_name_length) return false;
  return entry.Kind == "direct" || entry.Kind == "group";
}

}  // namespace

result<monitor_request> decode_wechat_notifications_request(const boost::json::value& body) {
  auto request = decode_monitor_request(body);
  if (!request) return wechat_notifications_errc::invalid_request;
  if (request->Since < 1 || (request->Until && *request->Until < 1) || request->Monitors.empty() ||
      request->Monitors.size() > max_monitors) {
    return wechat_notifications_errc::invalid_request;
  }
  for (const auto& entry : request->Monitors) {
    if (!is_valid_conversation(entry)) return wechat_notifications_errc::invalid_conversation;
  }
  return request;
}

std::string encode_monitor_request_line(const monitor_request& request) {
  core::json_writer writer;
  writer.begin_object().key("since").integer(request.Since);
  if (request.Until) writer.key("until").integer(*request.Until);
  writer.key("monitors").begin_array();
  for (const auto& entry : request.Monitors) {
    writer.begin_object().key("name").string(entry.Name).key("kind").string(entry.Kind);
    writer.end_object();
  }
  writer.end_array().end_object();
  return writer.take_answer();
}

}  // namespace clipboard_host::messages
