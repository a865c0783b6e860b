// The inbox routes' 200 answers, written by the JSON writer with the final newline.
#pragma once

#include "clipboard-host/messages/inbox_store.hpp"
#include "clipboard-host/server/response.hpp"

#include <string>

namespace clipboard_host::messages {

// {"added":N,"unhandled":N}
std::string write_inbox_added(const inbox_added& added);
// {"messages":[{"source","record":{...},"arrived","handled","handled_at"}...],"next":{..}|null,
//  "unhandled":N,"cursors":[{"source","conversation","newest"}...],"recovered":"..."}
std::string write_inbox_page(const inbox_page& page);
// {"id","handled","handled_at","unhandled"}
std::string write_inbox_marked(const inbox_marked& marked);
// {"watch":[{"kind","name"}...],"adopted":bool}
std::string write_watch_list(const watch_list& list);

// A 200 answer of "application/json" with `body`.
server::response inbox_json_answer(std::string body);

}  // namespace clipboard_host::messages
