// Fuzzes the decoding of the feed service's answer, fed in chunks as it arrives from the
// socket; the first byte chooses where the chunks are cut.
#include "clipboard-host/messages/feed_answer_decoder.hpp"
#include "clipboard-host/messages/local_friend_feed_item.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host::messages;
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
  const feed_filter filter(1, direct_name_set{"Alice", "张三"});
  feed_answer_decoder decoder(filter);
  while (!answer.empty()) {
    const auto part = answer.substr(0, chunk);
    answer.remove_prefix(part.size());
    auto done = decoder.feed(part);
    if (!done || *done) break;
  }
  auto items = decoder.finish();
  if (items && items->size() > max_feed_batch) __builtin_trap();
  return 0;
}
