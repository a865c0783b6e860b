#include "clipboard-host/server/byte_ranges.hpp"

#include "clipboard-host/core/text.hpp"

#include <algorithm>
#include <limits>

namespace clipboard_host::server {
namespace {

constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

// Only the header's letters are folded, so the prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  return std::equal(lower_prefix.begin(), lower_prefix.end(), text.begin(), [](char a, char b) {
    return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
  });
}

// One or more decimal digits. A number too large for 64 bits is still a valid range, so it
// saturates: as a start it lies beyond any file, as an end or suffix it covers the whole file.
std::optional<std::uint64_t> parse_position(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test comes before the multiplication, so nothing wraps. Once the value is at the limit
    // it stays there, whatever digits follow.
    value = value > (no_limit - digit) / 10 ? no_limit : value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::vector<byte_range>> parse_byte_ranges(std::string_view header,
                                                         std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (!starts_with_ignoring_case(header, unit)) return std::nullopt;
  std::string_view rest = header.substr(unit.size());

  std::vector<byte_range> ranges;
  bool any_spec = false;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view range_text = core::trim_space_and_tab(rest.substr(0, comma));
    if (!range_text.empty()) {
      any_spec = true;
      const auto dash = range_text.find('-');
      if (dash == std::string_view::npos) return std::nullopt;
      const std::string_view first_text = core::trim_space_and_tab(range_text.substr(0, dash));
      const std::string_view last_text = core::trim_space_and_tab(range_text.substr(dash + 1));

      if (first_text.empty()) {
        // "-n": the last n bytes.
        const auto suffix = parse_position(last_text);
        if (!suffix) return std::nullopt;
        const std::uint64_t length = std::min(*suffix, size);
        if (length > 0) ranges.push_back({size - length, length});
      } else {
        const auto first = parse_position(first_text);
        if (!first) return std::nullopt;
        std::uint64_t last = no_limit;
        if (!last_text.empty()) {
          const auto parsed = parse_position(last_text);
          if (!parsed || *parsed < *first) return std::nullopt;
          last = *parsed;
        }
        if (*first < size) {
          last = std::min(last, size - 1);
          ranges.push_back({*first, last - *first + 1});
        }
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!any_spec) return std::nullopt;
  return ranges;
}

}  // namespace clipboard_host::server
