// The limits that both halves of the child runner enforce the same way: how long the next wait
// may last before the deadline, and the cap on captured output.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace clipboard_host::platform::detail {

// Milliseconds from `now` until `deadline`, rounded up so that a wait never wakes just short of
// it, and at most `cap`; 0 once the deadline has passed.
long long wait_milliseconds(std::chrono::steady_clock::time_point deadline,
                            std::chrono::steady_clock::time_point now, long long cap) noexcept;

// A child's standard output, collected up to a limit.
class output_capture {
 public:
  explicit output_capture(std::size_t limit) : limit_(limit) {}

  // Appends the bytes; false, appending nothing, when they would take the total past the limit.
  bool append(std::string_view bytes);

  std::string take() { return std::move(text_); }

 private:
  std::size_t limit_;
  std::string text_;
};

}  // namespace clipboard_host::platform::detail
