/*
 * Turns UTF-16 clipboard units into a byte string in a single pass. The input is first trimmed,
 * then each unit is taken as half of a pair, as a lone surrogate or as a plain character.
 */
#include "clipboard-host/clipboard/utf16_text.hpp"

#include "clipboard-host/core/text.hpp"

#include <algorithm>

namespace clipboard_host::clipboard {
namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The three bytes of a surrogate's own code point, which strict UTF-8 has no form for.
void append_wtf8_surrogate(std::string& out, char16_t unit) {
  // 0xD800 gives ED A0 80.
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

}  // namespace

std::string text_from_utf16_units(std::u16string_view units) {
  units = units.substr(0, std::min(units.size(), max_text_units));
  // Without a NUL, find returns npos and substr keeps everything.
  units = units.substr(0, units.find(u'\0'));

  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      core::append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // The low half is used up; without this step it would be written again as a lone surrogate.
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_wtf8_surrogate(out, unit);
    } else {
      core::append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace clipboard_host::clipboard
