/*
 * Works out how long to wait and caps captured output.
 */
#include "clipboard-host/platform/child_process_limits.hpp"

#include <algorithm>

namespace clipboard_host::platform::detail {

long long wait_milliseconds(std::chrono::steady_clock::time_point deadline,
                            std::chrono::steady_clock::time_point now, long long cap) noexcept {
  if (deadline <= now) return 0;
  // Rounded up: 0.4 ms left waits 1 ms, not 0.
  const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return std::min(left, cap);
}

bool output_capture::append(std::string_view bytes) {
  // With limit 10 and 8 bytes held, 3 more are refused whole.
  if (bytes.size() > limit_ - text_.size()) return false;
  text_.append(bytes);
  return true;
}

}  // namespace clipboard_host::platform::detail
