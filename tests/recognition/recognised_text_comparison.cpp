#include "tests/recognition/recognised_text_comparison.hpp"

#include "clipboard-host/core/text.hpp"

#include <algorithm>
#include <numeric>

namespace clipboard_host::recognition::testing {

std::string normalised(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = core::decode_utf8_unit(text, pos);
    pos += unit.length;
    char32_t c = unit.code_point;
    if (core::is_unicode_space(c)) continue;
    // Full-width forms of ASCII, and the ideographic full stop and comma.
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c == 0x3002) c = '.';
    if (c == 0x3001) c = ',';
    core::append_utf8(out, c);
  }
  return out;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

namespace {

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = core::decode_utf8_unit(text, pos);
    pos += unit.length;
    out.push_back(unit.code_point);
  }
  return out;
}

}  // namespace

double character_error_rate(std::string_view got, std::string_view expected) {
  const auto a = code_points(normalised(got));
  const auto b = code_points(normalised(expected));
  if (b.empty()) return a.empty() ? 0.0 : 1.0;
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return static_cast<double>(row[b.size()]) / b.size();
}

}  // namespace clipboard_host::recognition::testing
