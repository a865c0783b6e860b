#include "clipboard-host/platform/secure_random.hpp"

#include "clipboard-host/platform/windows.hpp"

#include <bcrypt.h>
// RtlNtStatusToDosError, from ntdll.
#include <winternl.h>

#include <algorithm>

namespace clipboard_host::platform {

result<void> fill_secure_random(std::span<std::byte> bytes) {
  // BCryptGenRandom takes at most a ULONG per call, and some versions refuse an empty buffer.
  while (!bytes.empty()) {
    const auto chunk = std::min<std::size_t>(bytes.size(), 0x7fffffff);
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                          static_cast<ULONG>(chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return error_code(static_cast<int>(::RtlNtStatusToDosError(status)),
                        boost::system::system_category());
    }
    bytes = bytes.subspan(chunk);
  }
  return {};
}

}  // namespace clipboard_host::platform
