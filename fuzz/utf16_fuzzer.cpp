// Fuzzes the UTF-16 conversions: clipboard units to text (with its length cap and lone
// surrogates), and UTF-8 to UTF-16 and back.
#include "clipboard-host/clipboard/utf16_text.hpp"
#include "clipboard-host/core/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host;
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  (void)clipboard::text_from_utf16_units(units);
  (void)core::utf16_to_utf8(units);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto valid = core::make_valid_utf8(bytes);
  if (!core::is_valid_utf8(valid)) __builtin_trap();
  if (core::utf16_to_utf8(core::utf8_to_utf16(valid)) != valid) __builtin_trap();
  return 0;
}
