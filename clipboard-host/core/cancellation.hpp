// Cancellation that crosses threads: a request's handler, an outgoing call running on a worker
// thread and a child process all learn from one source that the page dropped the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace clipboard_host::core {

namespace detail {
struct cancel_state {
  std::mutex mutex;
  // Written under the mutex; read without it, so that a check costs no lock.
  std::atomic<bool> cancelled = false;
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};
}  // namespace detail

// Keeps a callback registered; unregisters on destruction. Once the destructor returns the
// callback is neither running nor will it run.
class cancel_registration {
 public:
  cancel_registration() = default;
  cancel_registration(std::shared_ptr<detail::cancel_state> state, std::uint64_t id);
  cancel_registration(cancel_registration&& other) noexcept;
  cancel_registration& operator=(cancel_registration&& other) noexcept;
  cancel_registration(const cancel_registration&) = delete;
  cancel_registration& operator=(const cancel_registration&) = delete;
  ~cancel_registration();

 private:
  void reset();
  std::shared_ptr<detail::cancel_state> state_;
  std::uint64_t id_ = 0;
};

// The listening side. A default token is never cancelled.
class cancel_token {
 public:
  cancel_token() = default;
  explicit cancel_token(std::shared_ptr<detail::cancel_state> state) : state_(std::move(state)) {}

  bool cancelled() const;

  // Runs `callback` once when cancellation fires (at once, on this thread, when it already has).
  // Callbacks must be quick and must not register or fire cancellations themselves.
  [[nodiscard]] cancel_registration on_cancel(std::function<void()> callback) const;

 private:
  std::shared_ptr<detail::cancel_state> state_;
};

// The firing side.
class cancel_source {
 public:
  cancel_source() : state_(std::make_shared<detail::cancel_state>()) {}

  cancel_token token() const { return cancel_token(state_); }
  bool cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

  // Fires every registered callback once; later calls do nothing.
  void cancel();

 private:
  std::shared_ptr<detail::cancel_state> state_;
};

}  // namespace clipboard_host::core
