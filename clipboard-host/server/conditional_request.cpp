#include "clipboard-host/server/conditional_request.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

#include "clipboard-host/core/text.hpp"
#include "clipboard-host/server/http_date.hpp"

namespace clipboard_host::server {
namespace {

namespace http = boost::beast::http;

// The first value of a header; an empty value counts as absent.
std::string_view first_value(const http::fields& headers, http::field name) {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string_view{} : std::string_view(it->value());
}

// Length of the entity tag (W/"..." or "...") that opens `text`, or 0 when none does.
std::size_t entity_tag_length(std::string_view text) {
  // The index of the opening quote: 2 after the weak prefix, otherwise 0. For W/"a" the closing
  // quote is at index 4, so the length is 5.
  const std::size_t quote = text.starts_with("W/") ? 2 : 0;
  if (text.size() < quote + 2 || text[quote] != '"') return 0;
  for (std::size_t i = quote + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') return i + 1;
    // A space, a control character or DEL inside the quotes makes the tag malformed; bytes from
    // 0x80 up are accepted.
    if (c != 0x21 && (c < 0x23 || c > 0x7e) && c < 0x80) return 0;
  }
  return 0;
}

// Whether a list of the form "*" / #entity-tag holds "*" before anything malformed. With no tag
// of our own, "*" is the only member that can match.
bool lists_wildcard(std::string_view list) {
  while (true) {
    list = core::trim_space_and_tab(list);
    if (list.empty()) return false;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list.front() == '*') return true;
    const std::size_t length = entity_tag_length(list);
    if (length == 0) return false;
    list.remove_prefix(length);
  }
}

// An absent date and an unreadable one both come back empty, so callers treat either as no
// condition.
std::optional<std::chrono::sys_seconds> header_date(const http::fields& headers, http::field name) {
  const std::string_view value = first_value(headers, name);
  if (value.empty()) return std::nullopt;
  return parse_http_date(value);
}

}  // namespace

precondition_result check_preconditions(const http::fields& headers,
                                        std::chrono::sys_seconds modified) {
  const std::string_view if_match = first_value(headers, http::field::if_match);
  if (!if_match.empty()) {
    if (!lists_wildcard(if_match)) return precondition_result::failed;
  } else {
    const auto since = header_date(headers, http::field::if_unmodified_since);
    // Equal times pass; only a file changed after the given date fails.
    if (since && modified > *since) return precondition_result::failed;
  }

  const std::string_view if_none_match = first_value(headers, http::field::if_none_match);
  if (!if_none_match.empty()) {
    if (lists_wildcard(if_none_match)) return precondition_result::not_modified;
  } else {
    const auto since = header_date(headers, http::field::if_modified_since);
    // Equality counts as unchanged, since a browser normally sends back the very time it was
    // given.
    if (since && modified <= *since) return precondition_result::not_modified;
  }
  return precondition_result::serve;
}

bool range_applies(const http::fields& headers, std::chrono::sys_seconds modified) {
  const std::string_view if_range = first_value(headers, http::field::if_range);
  if (if_range.empty()) return true;
  if (entity_tag_length(core::trim_space_and_tab(if_range)) > 0) return false;
  const auto date = parse_http_date(if_range);
  return date && *date == modified;
}

}  // namespace clipboard_host::server
