#include "clipboard-host/core/json_record.hpp"

#include "clipboard-host/core/text.hpp"

namespace clipboard_host::core {
namespace {

char32_t fold_ascii(char32_t c) noexcept { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Simple case folding restricted to what can equal an ASCII character: besides the ASCII
// letters, only LONG S (to 's') and KELVIN SIGN (to 'k') fold into ASCII.
char32_t fold_to_ascii(char32_t c) noexcept {
  if (c == U'\u017F') return 's';
  if (c == U'\u212A') return 'k';
  return fold_ascii(c);
}

}  // namespace

bool json_key_matches(std::string_view key, std::string_view field_name) noexcept {
  std::size_t pos = 0;
  for (const char name_char : field_name) {
    if (pos == key.size()) return false;
    const utf8_unit unit = decode_utf8_unit(key, pos);
    if (!unit.valid) return false;
    if (fold_to_ascii(unit.code_point) != fold_ascii(static_cast<unsigned char>(name_char))) {
      return false;
    }
    pos += unit.length;
  }
  return pos == key.size();
}

result<void> decode_json_value(std::string& out, const boost::json::value& value) {
  const auto* text = value.if_string();
  if (text == nullptr) return errc::wrong_json_type;
  out.assign(text->data(), text->size());
  return {};
}

result<void> decode_json_value(bool& out, const boost::json::value& value) {
  const bool* flag = value.if_bool();
  if (flag == nullptr) return errc::wrong_json_type;
  out = *flag;
  return {};
}

result<void> decode_json_value(instant& out, const boost::json::value& value) {
  const auto* text = value.if_string();
  if (text == nullptr) return errc::wrong_json_type;
  auto parsed = parse_rfc3339(std::string_view(text->data(), text->size()));
  if (!parsed) return parsed.error();
  out = *parsed;
  return {};
}

result<void> decode_json_value(boost::json::value& out, const boost::json::value& value) {
  out = value;
  return {};
}

}  // namespace clipboard_host::core
