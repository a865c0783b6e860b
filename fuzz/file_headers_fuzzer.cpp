// Fuzzes the header parsing of file serving: "Range" against a file size taken from the first
// eight bytes, and the HTTP dates of the conditional headers.
#include "clipboard-host/server/byte_ranges.hpp"
#include "clipboard-host/server/http_date.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host::server;
  std::uint64_t file_size = 0;
  if (size >= sizeof file_size) {
    std::memcpy(&file_size, data, sizeof file_size);
    // Real files are far below 2^48 bytes; keep sums of offsets meaningful.
    file_size >>= 16;
    data += sizeof file_size;
    size -= sizeof file_size;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto ranges = parse_byte_ranges(text, file_size)) {
    for (const auto& range : *ranges) {
      if (range.length == 0 || range.offset >= file_size ||
          range.length > file_size - range.offset) {
        __builtin_trap();
      }
    }
  }
  if (auto date = parse_http_date(text)) {
    if (parse_http_date(format_http_date(*date)) != date) __builtin_trap();
  }
  return 0;
}
