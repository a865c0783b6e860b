// A try-lock with one slot, shared by every request of a route that lets one piece of work run at a
// time (a PowerShell child, a text recognition). Taking it never waits.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace clipboard_host::core {

class single_slot {
 public:
  // The held slot; released exactly once, when the holder lets it go (moving it hands it on).
  class slot {
   public:
    slot(slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    slot& operator=(slot&&) = delete;
    slot(const slot&) = delete;
    slot& operator=(const slot&) = delete;
    ~slot() {
      if (owner_ != nullptr) owner_->taken_.store(false, std::memory_order_release);
    }

   private:
    friend class single_slot;
    explicit slot(single_slot* owner) : owner_(owner) {}
    single_slot* owner_;
  };

  single_slot() = default;
  single_slot(const single_slot&) = delete;
  single_slot& operator=(const single_slot&) = delete;

  // The slot, or nothing when another request holds it. The try-lock must outlive its slot.
  std::optional<slot> try_take() {
    bool expected = false;
    if (!taken_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      return std::nullopt;
    }
    return slot(this);
  }

 private:
  std::atomic<bool> taken_{false};
};

}  // namespace clipboard_host::core
