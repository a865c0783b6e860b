// Fuzzes the inbox routes' body decoding: the first JSON value within the add route's limit,
// each route's record and checks, and the list's answer written from what an add would store.
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/messages/inbox_answer.hpp"
#include "clipboard-host/messages/inbox_bounds.hpp"
#include "clipboard-host/messages/inbox_request.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto value = core::read_first_json_value(body, messages::inbox_add_body_limit);
  if (!value) return 0;
  (void)messages::decode_inbox_list_request(*value);
  (void)messages::decode_inbox_mark_request(*value);
  (void)messages::decode_watch_list_request(*value);
  (void)messages::decode_watch_entry_request(*value);
  auto added = messages::decode_inbox_add_request(*value);
  if (!added) return 0;
  if (added->Messages.size() > messages::max_inbox_add_records) __builtin_trap();
  messages::inbox_page page;
  for (const auto& record : added->Messages) {
    if (record.ID.empty()) __builtin_trap();
    page.messages.push_back({added->Source, record, 1, false, 0});
  }
  // Whatever the page sent, the list answers one valid JSON value.
  const auto answer = messages::write_inbox_page(page);
  if (answer.empty() || answer.back() != '\n' || !core::is_single_json_value(answer)) {
    __builtin_trap();
  }
  return 0;
}
