/*
 * Turns the JSON bodies sent to the inbox routes into checked request values. Each decode function
 * runs core::decode_record with one of the static tables, which tie keys to members, and then
 * applies the rules a table does not carry, such as ranges, allowed words and required fields.
 * Where a missing key must be told from a value, a struct of optionals stands between the JSON and
 * the request. The functions share no state but those constant tables.
 */
#include "clipboard-host/messages/inbox_request.hpp"

#include "clipboard-host/core/json_record_decoder.hpp"
#include "clipboard-host/core/text.hpp"
#include "clipboard-host/messages/inbox_errc.hpp"

#include <utility>

namespace clipboard_host::messages {
namespace {

const core::json_record<inbox_record>& inbox_record_json() {
  // Built at the first call and kept; C++ makes that initialisation happen once even when threads
  // arrive together.
  static const core::json_record<inbox_record> table{
      {"account", &inbox_record::Account}, {"conversation", &inbox_record::Conversation},
      {"sender", &inbox_record::Sender},   {"id", &inbox_record::ID},
      {"kind", &inbox_record::Kind},       {"text", &inbox_record::Text},
      {"created", &inbox_record::Created},
  };
  return table;
}

const core::json_record<inbox_add_request>& inbox_add_json() {
  static const core::json_record<inbox_add_request> table{
      {"source", &inbox_add_request::Source},
      {"messages", &inbox_add_request::Messages, inbox_record_json()},
  };
  return table;
}

// Both halves are optional so that decode_inbox_list_request can refuse a position lacking one,
// instead of paging from 0 or an empty id.
struct position_fields {
  std::optional<std::int64_t> Created;
  std::optional<std::string> ID;
};

const core::json_record<position_fields>& position_json() {
  static const core::json_record<position_fields> table{
      {"created", &position_fields::Created},
      {"id", &position_fields::ID},
  };
  return table;
}

// State needs no optional: left out, it stays empty, which state_named does not know, so the
// request is refused.
struct list_fields {
  std::string State;
  std::optional<std::int64_t> Limit;
  std::optional<position_fields> Before;
};

const core::json_record<list_fields>& list_json() {
  static const core::json_record<list_fields> table{
      {"state", &list_fields::State},
      {"limit", &list_fields::Limit},
      {"before", &list_fields::Before, position_json()},
  };
  return table;
}

// Handled is optional because a plain bool would turn a missing key into false and quietly mark
// the message unhandled.
struct mark_fields {
  std::string ID;
  std::optional<bool> Handled;
};

const core::json_record<mark_fields>& mark_json() {
  static const core::json_record<mark_fields> table{
      {"id", &mark_fields::ID},
      {"handled", &mark_fields::Handled},
  };
  return table;
}

const core::json_record<watch_entry>& watch_entry_json() {
  static const core::json_record<watch_entry> table{
      {"kind", &watch_entry::Kind},
      {"name", &watch_entry::Name},
  };
  return table;
}

const core::json_record<watch_list_request>& watch_list_json() {
  static const core::json_record<watch_list_request> table{
      {"page_list", &watch_list_request::PageList, watch_entry_json()},
  };
  return table;
}

// The match is exact, so "All" gives nothing.
std::optional<inbox_state> state_named(std::string_view name) {
  if (name == "unhandled") return inbox_state::unhandled;
  if (name == "handled") return inbox_state::handled;
  if (name == "all") return inbox_state::all;
  return std::nullopt;
}

}  // namespace

bool is_valid_watch_entry(const watch_entry& entry) {
  if (entry.Kind != "direct" && entry.Kind != "group") return false;
  // The limit counts bytes, not characters: 200 characters of three bytes each are 600 bytes, over
  // the 512 allowed.
  return !core::is_blank(entry.Name) && entry.Name.size() <= max_watch_name_bytes;
}

result<inbox_add_request> decode_inbox_add_request(const boost::json::value& body) {
  auto request = core::decode_record(body, inbox_add_json());
  if (!request) return inbox_errc::invalid_request;
  if (request->Source != "wechat" && request->Source != "feed") {
    return inbox_errc::invalid_request;
  }
  if (request->Messages.size() > max_inbox_add_records) return inbox_errc::invalid_request;
  for (const auto& record : request->Messages) {
    // The id is the messages table's primary key, so records without one would all collide on a
    // single row.
    if (record.ID.empty()) return inbox_errc::invalid_request;
  }
  return std::move(*request);
}

result<inbox_list_request> decode_inbox_list_request(const boost::json::value& body) {
  auto fields = core::decode_record(body, list_json());
  if (!fields) return inbox_errc::invalid_request;
  const auto state = state_named(fields->State);
  if (!state) return inbox_errc::invalid_request;
  inbox_list_request request;
  request.state = *state;
  if (fields->Limit) {
    // Compared while still signed: -1 cast to size_t first would become a huge number.
    if (*fields->Limit < 1 || *fields->Limit > static_cast<std::int64_t>(max_inbox_page)) {
      return inbox_errc::invalid_request;
    }
    request.limit = static_cast<std::size_t>(*fields->Limit);
  }
  if (fields->Before) {
    if (!fields->Before->Created || !fields->Before->ID) return inbox_errc::invalid_request;
    request.before = inbox_position{*fields->Before->Created, std::move(*fields->Before->ID)};
  }
  return request;
}

result<inbox_mark_request> decode_inbox_mark_request(const boost::json::value& body) {
  auto fields = core::decode_record(body, mark_json());
  // Handled is tested for presence, not for its value, so {"handled": false} passes.
  if (!fields || fields->ID.empty() || !fields->Handled) return inbox_errc::invalid_request;
  return inbox_mark_request{std::move(fields->ID), *fields->Handled};
}

result<watch_list_request> decode_watch_list_request(const boost::json::value& body) {
  auto request = core::decode_record(body, watch_list_json());
  if (!request) return inbox_errc::invalid_request;
  // Without a page_list the request is still valid and simply reads the list. Entries are checked
  // before their number, so 101 entries with a bad one among them give invalid_request, not
  // too_many_watched.
  if (request->PageList) {
    for (const auto& entry : *request->PageList) {
      if (!is_valid_watch_entry(entry)) return inbox_errc::invalid_request;
    }
    if (request->PageList->size() > max_watch_entries) return inbox_errc::too_many_watched;
  }
  return std::move(*request);
}

result<watch_entry> decode_watch_entry_request(const boost::json::value& body) {
  auto entry = core::decode_record(body, watch_entry_json());
  // The list's length is not known here; inbox_store::add_watch_entry enforces that bound.
  if (!entry || !is_valid_watch_entry(*entry)) return inbox_errc::invalid_request;
  return std::move(*entry);
}

}  // namespace clipboard_host::messages
