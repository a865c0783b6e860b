// A private X server (Xvfb) for one test and the child processes that the X11 clipboard tests
// run against it, such as an xclip owning the CLIPBOARD selection.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace clipboard_host::testing {

// A child process with its output discarded, killed and reaped when its owner goes away.
class child_process {
 public:
  // Starts argv[0] from PATH, its standard input read from `input` (empty: /dev/null).
  // Errors: the spawn's errno.
  static result<child_process> start(const std::vector<std::string>& argv,
                                     const std::filesystem::path& input = {});
  // Takes over a child already started.
  explicit child_process(pid_t pid) : pid_(pid) {}

  child_process(child_process&& other) noexcept;
  child_process& operator=(child_process&& other) noexcept;
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  ~child_process();

  pid_t pid() const noexcept { return pid_; }
  // Stops the process (SIGSTOP), so that it no longer answers anyone.
  void suspend() const;
  void stop() noexcept;

 private:
  pid_t pid_ = -1;
};

struct x_display {
  child_process server;
  // The display's name, as ":N".
  std::string name;
};

// Starts Xvfb on a display number that it picks itself as free, and waits until it serves.
// Errors: the spawn's errno, or errc::timed_out / errc::protocol_error when it named no display.
result<x_display> start_xvfb();

// True when `program` is found on PATH.
bool program_on_path(const std::string& program);

}  // namespace clipboard_host::testing
