#include "clipboard-host/clipboard/clipboard_changes.hpp"

#include <utility>

namespace clipboard_host::clipboard {

clipboard_changes::clipboard_changes(watch_starter start) : start_(std::move(start)) {}

clipboard_changes::~clipboard_changes() {
  // Joined outside the lock, which the watch's thread may be waiting for in notify().
  std::unique_ptr<platform::clipboard_watch> stopping;
  {
    const std::lock_guard lock(mutex_);
    stopping = std::move(watch_);
  }
}

result<clipboard_changes::subscription> clipboard_changes::subscribe(std::function<void()> wake) {
  const std::lock_guard lock(mutex_);
  if (!watch_) {
    auto started = start_([this] { notify(); });
    if (!started) return started.error();
    watch_ = std::move(*started);
  }
  return subscribers_.subscribe(std::move(wake));
}

void clipboard_changes::notify() { subscribers_.notify(); }

std::shared_ptr<clipboard_changes> make_system_clipboard_changes(
    platform::system_clipboard_settings settings) {
  return std::make_shared<clipboard_changes>(
      [settings = std::move(settings)](std::function<void()> changed) {
        return platform::watch_clipboard(settings, std::move(changed));
      });
}

}  // namespace clipboard_host::clipboard
