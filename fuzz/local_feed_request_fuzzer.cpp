// Fuzzes the feed route's body decoding: the first JSON value within the body limit (the same
// 64 KiB as the notification route) and the request checks.
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/messages/local_feed_request.hpp"
#include "clipboard-host/messages/monitor_request.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto value = core::read_first_json_value(body, messages::monitor_request_limit);
  if (!value) return 0;
  auto request = messages::decode_local_feed_request(*value);
  if (request) (void)messages::direct_names(*request);
  return 0;
}
