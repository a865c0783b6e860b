#include "clipboard-host/platform/secure_random.hpp"

#include "clipboard-host/platform/windows.hpp"

#include <bcrypt.h>
// RtlNtStatusToDosError, from ntdll.
#include <winternl.h>

namespace clipboard_host::platform {

result<void> fill_secure_random(std::span<std::byte> bytes) {
  const NTSTATUS status =
      ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                        static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    return error_code(static_cast<int>(::RtlNtStatusToDosError(status)),
                      boost::system::system_category());
  }
  return {};
}

}  // namespace clipboard_host::platform
