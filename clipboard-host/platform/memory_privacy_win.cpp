#include "clipboard-host/platform/memory_privacy.hpp"

#include "clipboard-host/platform/shared_library.hpp"
#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::platform {
namespace {

// werapi.h's WER_FAULT_REPORTING_FLAG_NOHEAP, which mingw-w64's header lacks, as its import
// library lacks WerSetFlags (kernel32 has exported it since Vista).
constexpr DWORD no_heap_in_reports = 1;

}  // namespace

result<void> keep_memory_private() {
  const auto kernel32 = shared_library::open("kernel32.dll");
  HRESULT(WINAPI * set_flags)(DWORD) = nullptr;
  if (!kernel32 || !kernel32->bind("WerSetFlags", set_flags)) {
    return error_code(ERROR_PROC_NOT_FOUND, boost::system::system_category());
  }
  const HRESULT result = set_flags(no_heap_in_reports);
  if (FAILED(result)) return error_code(static_cast<int>(result), boost::system::system_category());
  return {};
}

}  // namespace clipboard_host::platform
