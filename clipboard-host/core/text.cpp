#include "clipboard-host/core/text.hpp"

#include <cstdint>
#include <cstring>

namespace clipboard_host::core {
namespace {

bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0U) == 0x80U; }

bool is_surrogate(char32_t code_point) noexcept {
  return code_point >= 0xD800 && code_point <= 0xDFFF;
}

}  // namespace

utf8_unit decode_utf8_unit(std::string_view text, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t code_point = 0;
  // The second byte's range depends on the lead so that overlong forms, encoded surrogates
  // and values beyond U+10FFFF are rejected at the first byte that proves it.
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0FU;
    // E0 followed by 80..9F would spell a value below U+0800, and ED followed by A0..BF a
    // surrogate. In the four-byte case, F0 with 80..8F would fall below U+10000 and F4 with 90..BF
    // would pass U+10FFFF.
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07U;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    // Leads 80..C1 and F5..FF end here: stray continuation bytes, C0 and C1 (overlong by nature),
    // and leads whose values are too large.
    return {replacement_character, 1, false};
  }
  // A sequence cut off by the end of the text costs one byte, and its remaining bytes are then
  // judged on their own: a final E2 82 yields two invalid units. This check must precede the reads
  // of byte(1) and beyond.
  if (text.size() - pos < length) return {replacement_character, 1, false};
  if (byte(1) < second_min || byte(1) > second_max) return {replacement_character, 1, false};
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte(i))) return {replacement_character, 1, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte(i) & 0x3FU);
  }
  return {code_point, length, true};
}

void append_utf8(std::string& out, char32_t code_point) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch below.
  if (is_surrogate(code_point) || code_point > 0x10FFFF) code_point = replacement_character;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool is_unicode_space(char32_t code_point) noexcept {
  switch (code_point) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (code_point >= 0x0009 && code_point <= 0x000D) ||
             (code_point >= 0x2000 && code_point <= 0x200A);
  }
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
  // One forward pass: UTF-8 cannot be decoded reliably backwards once invalid bytes are allowed.
  std::size_t begin = text.size();
  // begin equal to text.size() means that nothing but white space has been seen; a real position
  // is always smaller. end moves only past units that are kept, so inner spaces survive: " a b "
  // gives begin 1 and end 4.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8_unit unit = decode_utf8_unit(text, pos);
    if (!unit.valid || !is_unicode_space(unit.code_point)) {
      if (begin == text.size()) begin = pos;
      end = pos + unit.length;
    }
    pos += unit.length;
  }
  if (begin == text.size()) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

std::string_view trim_space_and_tab(std::string_view text) noexcept {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool is_blank(std::string_view text) noexcept { return trim_unicode_space(text).empty(); }

std::size_t count_code_points(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_utf8_unit(text, pos).length;
  return count;
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t pos = 0; pos < text.size();) {
    // ASCII, most of any text, needs no decoding; eight bytes are tested at once.
    if (text.size() - pos >= 8) {
      std::uint64_t word;
      // memcpy reads the eight bytes at any alignment. The mask tests the top bit of each byte, so
      // byte order does not matter.
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const utf8_unit unit = decode_utf8_unit(text, pos);
    if (!unit.valid) return false;
    pos += unit.length;
  }
  return true;
}

std::string make_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8_unit unit = decode_utf8_unit(text, pos);
    if (unit.valid) {
      out.append(text.substr(pos, unit.length));
    } else {
      // One byte grows to three here, so the result can exceed the reserved size.
      append_utf8(out, replacement_character);
    }
    pos += unit.length;
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a unit of one to three bytes gives one code unit, and four bytes give
  // two.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8_unit unit = decode_utf8_unit(text, pos);
    if (unit.code_point >= 0x10000) {
      // U+1F600 leaves offset 0xF600, whose upper ten bits give D83D and lower ten DE00.
      const char32_t offset = unit.code_point - 0x10000;
      out += static_cast<char16_t>(0xD800 + (offset >> 10));
      out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    } else {
      out += static_cast<char16_t>(unit.code_point);
    }
    pos += unit.length;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // Skips the low half just consumed; read again, it would count as a lone surrogate and add
      // U+FFFD.
      ++i;
    } else {
      // append_utf8 turns a lone surrogate into U+FFFD.
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace clipboard_host::core
