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

// Walks the key by code point and the name by char, so one name char may use up several key bytes.
// KELVIN SIGN followed by "ind" matches "kind": pos goes to 3, then to 6, the key's size.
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
  // Key bytes left over mean no match, as with "names" against "name".
  return pos == key.size();
}

result<void> json_leaf<std::string>::on_text(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) {
    out.assign(text);
  } else {
    out = make_valid_utf8(text);
  }
  return {};
}

result<void> json_leaf<instant>::on_text(instant& out, std::string_view text) {
  auto parsed = parse_rfc3339(text);
  if (!parsed) return parsed.error();
  // Assigned only after a successful parse, so a refused text leaves the member as it was.
  out = *parsed;
  return {};
}

namespace detail {

std::size_t record_table::find(std::string_view key) const noexcept {
  // Exact names are tried over the whole table first, so a field that differs only in case cannot
  // take another's key.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name() == key) return i;
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (json_key_matches(key, fields_[i].name())) return i;
  }
  return no_field;
}

// Must run once fields_ is filled, since reset reaches members only through these lists.
void record_table::index_kinds() {
  for (auto& kind : by_kind_) kind.clear();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    by_kind_[static_cast<std::size_t>(fields_[i].kind())].push_back(i);
  }
}

}  // namespace detail
}  // namespace clipboard_host::core
