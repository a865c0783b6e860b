// The inbox routes' request bodies: decoded with the usual key rules (case-insensitive keys,
// strict types, unknown keys skipped) and checked. Every error is inbox_errc::invalid_request
// unless said otherwise.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/messages/inbox_store.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clipboard_host::messages {

// {"source": "wechat"|"feed", "messages": [record, ...]}: at most 500 records, each with an id.
struct inbox_add_request {
  std::string Source;
  std::vector<inbox_record> Messages;
};
result<inbox_add_request> decode_inbox_add_request(const boost::json::value& body);

// {"state": "unhandled"|"handled"|"all", "limit": 1..200 (50 when absent),
//  "before": {"created": ms, "id": "..."} (optional)}.
struct inbox_list_request {
  inbox_state state = inbox_state::all;
  std::size_t limit = default_inbox_page;
  std::optional<inbox_position> before;
};
result<inbox_list_request> decode_inbox_list_request(const boost::json::value& body);

// {"id": "...", "handled": true|false}: both required.
struct inbox_mark_request {
  std::string ID;
  bool Handled = false;
};
result<inbox_mark_request> decode_inbox_mark_request(const boost::json::value& body);

// {"page_list": [{"kind", "name"}, ...]} (optional): valid entries, at most 100 (else
// inbox_errc::too_many_watched).
struct watch_list_request {
  std::optional<std::vector<watch_entry>> PageList;
};
result<watch_list_request> decode_watch_list_request(const boost::json::value& body);

// {"kind": "direct"|"group", "name": "..."}: the name kept exactly as given, neither empty nor
// blank (the message routes refuse a blank name) nor over 512 bytes.
result<watch_entry> decode_watch_entry_request(const boost::json::value& body);

// True when the entry may stand in the watch list.
bool is_valid_watch_entry(const watch_entry& entry);

}  // namespace clipboard_host::messages
