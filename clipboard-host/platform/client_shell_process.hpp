// Starting the client shell: one argument, standard streams on the null device, a normal
// window, and a wait for its exit.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <filesystem>
#include <string>

namespace clipboard_host::platform {

struct exit_status {
  // The exit code when the program exited by itself (on Windows the 32 bits of its unsigned
  // exit code).
  int code = 0;
  // Set when it was ended by a signal (POSIX only); `code` is the signal number then.
  bool signalled = false;
};

// Starts `program` with `argument` in this process's environment and working directory and
// waits until it ends. Fails only when it cannot be started or waited for.
result<exit_status> run_client_shell_and_wait(const std::filesystem::path& program,
                                              const std::string& argument);

// "exit status 3", "exit status 0xC0000005" (a Windows status value), or "signal: 2".
std::string describe(const exit_status& status);

}  // namespace clipboard_host::platform
