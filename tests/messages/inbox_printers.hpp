// What a failing check prints of the inbox store's answers.
#pragma once

#include "clipboard-host/messages/inbox_store.hpp"

#include <ostream>

namespace clipboard_host::messages {

inline std::ostream& operator<<(std::ostream& out, const inbox_page& page) {
  return out << page.messages.size() << " messages, " << page.unhandled << " unhandled";
}
inline std::ostream& operator<<(std::ostream& out, const inbox_added& added) {
  return out << added.added << " added, " << added.unhandled << " unhandled";
}
inline std::ostream& operator<<(std::ostream& out, const inbox_marked& marked) {
  return out << marked.id << (marked.handled ? " handled" : " unhandled");
}
inline std::ostream& operator<<(std::ostream& out, const watch_list& list) {
  return out << list.entries.size() << " watched";
}

}  // namespace clipboard_host::messages
