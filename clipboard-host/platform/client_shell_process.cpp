#include "clipboard-host/platform/client_shell_process.hpp"

#include <cstdint>

namespace clipboard_host::platform {

std::string describe(const exit_status& status) {
  if (status.signalled) return "signal: " + std::to_string(status.code);
  // Windows exit codes are unsigned; those with the top bit set are status values (a crash,
  // Ctrl+C), which Windows writes in hexadecimal.
  const auto code = static_cast<std::uint32_t>(status.code);
  if (code <= 0x7FFFFFFF) return "exit status " + std::to_string(code);
  std::string text = "exit status 0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[(code >> shift) & 0xF];
  return text;
}

}  // namespace clipboard_host::platform
