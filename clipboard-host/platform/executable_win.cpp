/*
 * Asks Windows for the running module's path, retrying with a larger buffer until it fits.
 */
#include "clipboard-host/platform/executable.hpp"

#include "clipboard-host/platform/windows.hpp"

#include <string>

namespace clipboard_host::platform {

result<std::filesystem::path> executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return win::last_error();
    // A truncated path reports the whole buffer size, so 260 of 260 means retry with 520.
    if (size < path.size()) {
      path.resize(size);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace clipboard_host::platform
