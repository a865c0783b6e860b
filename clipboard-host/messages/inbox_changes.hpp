// The inbox's committed changes told to every open event stream: a counter that each change
// moves on, the counter's value at the last change of each kind, and the streams to wake.
#pragma once

#include "clipboard-host/server/event_stream.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

namespace clipboard_host::messages {

// What changed: the messages (added, marked) or the watch list.
enum class inbox_change { messages, watch };

// The word an event names the kind by: "messages", "watch".
std::string_view inbox_change_word(inbox_change what);

class inbox_changes {
 public:
  // The counter's value at the last change of each kind; 0 for none yet.
  struct last_changes {
    std::int64_t messages = 0;
    std::int64_t watch = 0;
  };

  // Counts a committed change and wakes every subscriber (which only posts to its stream).
  void changed(inbox_change what);
  last_changes last() const;

  server::change_subscribers::subscription subscribe(std::function<void()> wake) {
    return subscribers_.subscribe(std::move(wake));
  }

 private:
  mutable std::mutex mutex_;
  std::int64_t counter_ = 0;
  last_changes last_;
  server::change_subscribers subscribers_;
};

}  // namespace clipboard_host::messages
