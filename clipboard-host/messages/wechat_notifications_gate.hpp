// The reader gate: one slot shared by every notification request, so that at most one
// PowerShell child reads notifications at a time. Taking it never waits.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace clipboard_host::messages {

class reader_gate {
 public:
  // The held slot; released exactly once, when the holder lets it go (moving it hands it on).
  class slot {
   public:
    slot(slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    slot& operator=(slot&&) = delete;
    slot(const slot&) = delete;
    slot& operator=(const slot&) = delete;
    ~slot() {
      if (gate_ != nullptr) gate_->taken_.store(false, std::memory_order_release);
    }

   private:
    friend class reader_gate;
    explicit slot(reader_gate* gate) : gate_(gate) {}
    reader_gate* gate_;
  };

  reader_gate() = default;
  reader_gate(const reader_gate&) = delete;
  reader_gate& operator=(const reader_gate&) = delete;

  // The slot, or nothing when another request holds it. The gate must outlive its slot.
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

}  // namespace clipboard_host::messages
