#include "clipboard-host/messages/monitor_request.hpp"

#include "clipboard-host/core/json_record_decoder.hpp"

namespace clipboard_host::messages {
namespace {

const core::json_record<monitor>& monitor_json() {
  static const core::json_record<monitor> table{
      {"name", &monitor::Name},
      {"kind", &monitor::Kind},
  };
  return table;
}

const core::json_record<monitor_request>& monitor_request_json() {
  static const core::json_record<monitor_request> table{
      {"since", &monitor_request::Since},
      {"until", &monitor_request::Until},
      {"monitors", &monitor_request::Monitors, monitor_json()},
  };
  return table;
}

}  // namespace

result<monitor_request> decode_monitor_request(const boost::json::value& body) {
  return core::decode_record(body, monitor_request_json());
}

}  // namespace clipboard_host::messages
