#include "clipboard-host/server/connection_registry.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace clipboard_host::server {

connection_registry::registration::~registration() {
  std::lock_guard lock(registry_->mutex_);
  if (at_->closing) --registry_->closing_;
  registry_->entries_.erase(at_);
}

void connection_registry::registration::set_idle(bool idle) {
  at_->target->idle = idle;
  std::lock_guard lock(registry_->mutex_);
  at_->idle = idle;
  if (idle) at_->idle_since = std::chrono::steady_clock::now();
  // A connection chosen for closing that got a request first stays; it counts again.
  if (!idle && at_->closing) {
    at_->closing = false;
    --registry_->closing_;
  }
}

std::unique_ptr<connection_registry::registration> connection_registry::enter(
    boost::asio::any_io_executor executor, boost::asio::ip::tcp::socket& socket) {
  auto target = std::make_shared<idle_close_target>(idle_close_target{socket});
  std::lock_guard lock(mutex_);
  if (arriving_ > 0) --arriving_;
  entries_.push_back(entry{std::move(executor), std::move(target), false, false, {}});
  return std::make_unique<registration>(*this, std::prev(entries_.end()));
}

bool connection_registry::make_room() {
  std::unique_lock lock(mutex_);
  if (entries_.size() + arriving_ - closing_ < bound_) {
    ++arriving_;
    return true;
  }
  // A close chosen here runs later, on the connection's own loop, and its descriptor stays open
  // until then: with loops slower than the accepts, closes would pile up past any bound. So only
  // a few may be on their way at once; beyond them the new connection waits for one to end.
  if (closing_ >= max_pending_closes) return false;
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->idle && !it->closing &&
        (oldest == entries_.end() || it->idle_since < oldest->idle_since)) {
      oldest = it;
    }
  }
  if (oldest == entries_.end()) return false;
  oldest->closing = true;
  ++closing_;
  ++arriving_;
  // The connection may end (and its target with it) before the close runs on its loop.
  const std::weak_ptr<idle_close_target> target = oldest->target;
  boost::asio::post(oldest->executor, [target] {
    const auto alive = target.lock();
    if (!alive || !alive->idle) return;
    boost::system::error_code ignored;
    alive->socket.close(ignored);
  });
  return true;
}

}  // namespace clipboard_host::server
