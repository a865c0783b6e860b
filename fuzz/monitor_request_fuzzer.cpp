// Fuzzes the notification route's body decoding: the first JSON value within the body limit,
// the monitor checks and the re-encoded line handed to the child.
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/messages/wechat_notifications_request.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto value = core::read_first_json_value(body, messages::monitor_request_limit);
  if (!value) return 0;
  auto request = messages::decode_wechat_notifications_request(*value);
  if (!request) return 0;
  const auto line = messages::encode_monitor_request_line(*request);
  // The child reads one line of valid JSON.
  if (line.empty() || line.back() != '\n' || !core::is_single_json_value(line)) __builtin_trap();
  return 0;
}
