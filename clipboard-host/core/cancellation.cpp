/*
 * Registers, runs and removes cancellation callbacks on one state shared by source, tokens and
 * registrations. The state's mutex orders these steps, so a callback is either registered before
 * cancel runs the list or sees the flag already set and runs at once.
 */
#include "clipboard-host/core/cancellation.hpp"

#include <utility>

namespace clipboard_host::core {

cancel_registration::cancel_registration(std::shared_ptr<detail::cancel_state> state,
                                         std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

cancel_registration::cancel_registration(cancel_registration&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), id_(other.id_) {}

cancel_registration& cancel_registration::operator=(cancel_registration&& other) noexcept {
  if (this != &other) {
    // The callback held so far must be unregistered first, or its id would be lost and it would
    // stay registered.
    reset();
    state_ = std::exchange(other.state_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

cancel_registration::~cancel_registration() { reset(); }

void cancel_registration::reset() {
  if (!state_) return;
  // Callbacks run under the mutex, so taking it here waits for a running one to finish.
  std::lock_guard lock(state_->mutex);
  state_->callbacks.erase(id_);
  state_.reset();
}

bool cancel_token::cancelled() const {
  return state_ && state_->cancelled.load(std::memory_order_acquire);
}

cancel_registration cancel_token::on_cancel(std::function<void()> callback) const {
  if (!state_) return {};
  // Held from the check to the emplace, so that cancel cannot slip in between and miss the
  // callback.
  std::unique_lock lock(state_->mutex);
  if (state_->cancelled.load(std::memory_order_relaxed)) {
    callback();
    return {};
  }
  const auto id = state_->next_id++;
  state_->callbacks.emplace(id, std::move(callback));
  return cancel_registration(state_, id);
}

void cancel_source::cancel() {
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled.load(std::memory_order_relaxed)) return;
  // Pairs with the acquire load in cancelled().
  state_->cancelled.store(true, std::memory_order_release);
  for (auto& [id, callback] : state_->callbacks) callback();
  state_->callbacks.clear();
}

}  // namespace clipboard_host::core
