#include "clipboard-host/recognition/recognised_lines.hpp"

#include "clipboard-host/core/text.hpp"

#include <algorithm>

namespace clipboard_host::recognition {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_printable_ascii(char c) { return c >= ' ' && c <= '~'; }

// The recognition model reads the width of punctuation from its surroundings and often takes
// the full-width form; between digits, and around Latin in parentheses, text is written with the
// ASCII forms.
std::string settle_punctuation_width(std::string line) {
  constexpr std::size_t wide = 3;  // bytes of each full-width form in UTF-8
  static constexpr struct {
    std::string_view full_width;
    char ascii;
  } separators[] = {{"，", ','}, {"：", ':'}, {"．", '.'}};
  for (const auto& separator : separators) {
    for (std::size_t at = line.find(separator.full_width); at != std::string::npos;
         at = line.find(separator.full_width, at + 1)) {
      if (at > 0 && at + wide < line.size() && is_ascii_digit(line[at - 1]) &&
          is_ascii_digit(line[at + wide])) {
        line.replace(at, wide, 1, separator.ascii);
      }
    }
  }
  for (std::size_t open = line.find("（"); open != std::string::npos;
       open = line.find("（", open + 1)) {
    const std::size_t close = line.find("）", open + wide);
    if (close == std::string::npos) break;
    const std::string_view inside = std::string_view(line).substr(open + wide, close - open - wide);
    if (inside.empty() || !std::all_of(inside.begin(), inside.end(), is_printable_ascii)) continue;
    line.replace(close, wide, 1, ')');
    line.replace(open, wide, 1, '(');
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

std::string clean_recognised_line(std::string_view line) {
  line = core::trim_unicode_space(line);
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
  return settle_punctuation_width(std::move(cleaned));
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
