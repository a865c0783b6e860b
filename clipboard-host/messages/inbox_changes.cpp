#include "clipboard-host/messages/inbox_changes.hpp"

namespace clipboard_host::messages {

std::string_view inbox_change_word(inbox_change what) {
  return what == inbox_change::messages ? "messages" : "watch";
}

void inbox_changes::changed(inbox_change what) {
  {
    const std::lock_guard lock(mutex_);
    ++counter_;
    (what == inbox_change::messages ? last_.messages : last_.watch) = counter_;
  }
  subscribers_.notify();
}

inbox_changes::last_changes inbox_changes::last() const {
  const std::lock_guard lock(mutex_);
  return last_;
}

}  // namespace clipboard_host::messages
