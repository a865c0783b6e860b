#include "clipboard-host/recognition/recognised_lines.hpp"

#include "clipboard-host/core/text.hpp"
#include "clipboard-host/recognition/punctuation_width.hpp"

namespace clipboard_host::recognition {
namespace {

constexpr std::string_view em_dash = "—";
constexpr std::string_view ideograph_one = "一";

bool is_ideograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// The model reads the ideograph 一 as an em dash ("星期—"); Chinese writes its dash doubled
// ("——"), so a lone one against an ideograph is 一.
std::string mend_lone_dash(std::string line) {
  for (std::size_t at = line.find(em_dash); at != std::string::npos;
       at = line.find(em_dash, at + 1)) {
    const std::size_t end = at + em_dash.size();
    if (std::string_view(line).substr(end, em_dash.size()) == em_dash) {
      at = end;  // a doubled dash, and the next one is its second half
      continue;
    }
    const bool after = at >= 3 && core::decode_utf8_unit(line, at - 3).length == 3 &&
                       is_ideograph(core::decode_utf8_unit(line, at - 3).code_point);
    const bool before =
        end < line.size() && is_ideograph(core::decode_utf8_unit(line, end).code_point);
    if (after || before) line.replace(at, em_dash.size(), ideograph_one);
  }
  return line;
}

}  // namespace

bool is_cjk_character(char32_t c) noexcept {
  return (c >= 0x2E80 && c <= 0x2FDF) ||  // radicals
         (c >= 0x3001 && c <= 0x303F) ||  // CJK punctuation (not the ideographic space)
         (c >= 0x3040 && c <= 0x30FF) ||  // hiragana, katakana
         (c >= 0x31F0 && c <= 0x31FF) ||  // katakana extensions
         (c >= 0x3400 && c <= 0x4DBF) ||  // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||  // unified ideographs
         (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||  // vertical forms
         (c >= 0xFF01 && c <= 0xFF60) ||  // full-width forms
         (c >= 0x20000 && c <= 0x3134F);  // supplementary ideographs
}

std::string clean_recognised_line(std::string_view recognised) {
  // The marks first: a bracket that becomes full-width loses the space before it, as CJK does.
  const std::string settled =
      mend_lone_dash(settle_punctuation_width(core::trim_unicode_space(recognised)));
  const std::string_view line = settled;
  std::string cleaned;
  cleaned.reserve(line.size());
  // The last character written, and the white space seen after it and not yet written.
  char32_t previous = 0;
  std::string_view pending_space;
  for (std::size_t pos = 0; pos < line.size();) {
    const auto unit = core::decode_utf8_unit(line, pos);
    const std::string_view bytes = line.substr(pos, unit.length);
    pos += unit.length;
    if (unit.valid && core::is_unicode_space(unit.code_point)) {
      if (pending_space.empty())
        pending_space = bytes;
      else
        pending_space = std::string_view(pending_space.data(), pending_space.size() + bytes.size());
      continue;
    }
    const bool joins_cjk =
        unit.valid && is_cjk_character(previous) && is_cjk_character(unit.code_point);
    if (!joins_cjk) cleaned.append(pending_space);
    pending_space = {};
    cleaned.append(bytes);
    previous = unit.valid ? unit.code_point : core::replacement_character;
  }
  return cleaned;
}

std::string join_recognised_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    std::string cleaned = clean_recognised_line(line);
    if (cleaned.empty()) continue;
    if (!text.empty()) text.push_back('\n');
    text.append(cleaned);
  }
  return text;
}

}  // namespace clipboard_host::recognition
