/*
 * Calls getrandom repeatedly, since one call may fill only part of the span; an empty span
 * succeeds without any call.
 */
#include "clipboard-host/platform/secure_random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace clipboard_host::platform {

result<void> fill_secure_random(std::span<std::byte> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // A signal interrupted the call before it wrote anything, so the same range is requested
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error_code(errno, boost::system::system_category());
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace clipboard_host::platform
