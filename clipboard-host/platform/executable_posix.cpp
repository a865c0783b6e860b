/*
 * Resolves the kernel's /proc/self/exe link; a failed read is returned as its error code.
 */
#include "clipboard-host/platform/executable.hpp"

namespace clipboard_host::platform {

result<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ec;
  return path;
}

}  // namespace clipboard_host::platform
