#include "clipboard-host/clipboard/clipboard_changes.hpp"

#include <utility>
#include <vector>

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

clipboard_changes::subscription::subscription(subscription&& other) noexcept
    : changes_(std::exchange(other.changes_, nullptr)), id_(other.id_) {}

clipboard_changes::subscription& clipboard_changes::subscription::operator=(
    subscription&& other) noexcept {
  if (this != &other) {
    if (changes_) changes_->unsubscribe(id_);
    changes_ = std::exchange(other.changes_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

clipboard_changes::subscription::~subscription() {
  if (changes_) changes_->unsubscribe(id_);
}

result<clipboard_changes::subscription> clipboard_changes::subscribe(std::function<void()> wake) {
  const std::lock_guard lock(mutex_);
  if (!watch_) {
    auto started = start_([this] { notify(); });
    if (!started) return started.error();
    watch_ = std::move(*started);
  }
  const std::uint64_t id = next_id_++;
  subscribers_.emplace(id, std::move(wake));
  return subscription(this, id);
}

void clipboard_changes::notify() {
  // Waking only posts to each stream's loop; the lock keeps a subscriber from leaving meanwhile.
  const std::lock_guard lock(mutex_);
  for (const auto& [id, wake] : subscribers_) wake();
}

void clipboard_changes::unsubscribe(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  subscribers_.erase(id);
}

std::shared_ptr<clipboard_changes> make_system_clipboard_changes(
    platform::system_clipboard_settings settings) {
  return std::make_shared<clipboard_changes>(
      [settings = std::move(settings)](std::function<void()> changed) {
        return platform::watch_clipboard(settings, std::move(changed));
      });
}

}  // namespace clipboard_host::clipboard
