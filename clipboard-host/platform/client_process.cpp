/*
 * Turns how a program ended into text such as "exit status 3" or "signal: 2".
 */
#include "clipboard-host/platform/client_process.hpp"

namespace clipboard_host::platform {

std::string describe(const exit_status& status) {
  if (status.signalled) return "signal: " + std::to_string(status.code);
  return "exit status " + std::to_string(status.code);
}

}  // namespace clipboard_host::platform
