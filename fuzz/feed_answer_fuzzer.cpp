// Fuzzes the decoding of the feed service's answer, fed in chunks as it arrives from the
// socket; the first byte chooses where the chunks are cut. Each chunk lives in its own buffer,
// freed once fed, as the socket's buffer is reused: a decoder that kept pointing into one is
// caught by the address sanitizer. The chunks must decode as the whole answer at once does.
#include "clipboard-host/messages/feed_answer_decoder.hpp"
#include "clipboard-host/messages/local_feed_batch.hpp"
#include "clipboard-host/messages/local_feed_item.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace clipboard_host;
using namespace clipboard_host::messages;

// The batch the route would answer, or the error's text.
std::string decode(std::string_view answer, std::size_t chunk) {
  const feed_filter filter(1, direct_name_set{"Alice", "张三"});
  feed_answer_decoder decoder(filter);
  while (!answer.empty()) {
    const auto part = answer.substr(0, chunk);
    answer.remove_prefix(part.size());
    const auto piece = std::make_unique<char[]>(part.size());
    std::copy(part.begin(), part.end(), piece.get());
    auto done = decoder.feed(std::string_view(piece.get(), part.size()));
    if (!done || *done) break;
  }
  auto items = decoder.finish();
  if (!items) return items.error().message();
  if (items->size() > max_local_feed_batch) __builtin_trap();
  return write_local_feed_batch(std::move(*items));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
  if (decode(answer, chunk) != decode(answer, answer.size())) __builtin_trap();
  return 0;
}
