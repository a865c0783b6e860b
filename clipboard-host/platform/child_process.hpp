// Running a helper program to completion: arguments as a list (never through a shell), a hidden
// window, given standard input, captured standard output, and a deadline or cancellation that
// kills it. No child outlives the call.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/child_process_errc.hpp"
#include "clipboard-host/platform/client_shell_process.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace clipboard_host::platform {

// Output past this size means something is wrong with the child, not a big answer.
inline constexpr std::size_t default_child_output_limit = 16 * 1024 * 1024;

struct child_process_options {
  // Started as given: a relative path is resolved against the working directory, never
  // searched for on PATH.
  std::filesystem::path program;
  // UTF-8; each reaches the child as one argument.
  std::vector<std::string> arguments;
  // Written to the child's standard input, which is then closed. A child that does not read it
  // all is not waited for.
  std::string standard_input;
  std::chrono::steady_clock::time_point deadline;
  core::cancel_token cancelled;
  std::size_t output_limit = default_child_output_limit;
};

struct child_process_outcome {
  exit_status status;
  std::string standard_output;
};

// Runs the program in this process's environment and working directory, its window hidden and
// its standard error on the null device, and waits until it has ended and its output is
// complete. At the deadline, on cancellation or when the output passes the limit the child is
// killed, with whatever it started on the way. Blocks: call it where waiting is allowed.
// Errors: the system's error when the program cannot be started;
// child_process_errc::deadline_reached, cancelled, output_too_large.
result<child_process_outcome> run_child_process(const child_process_options& options);

}  // namespace clipboard_host::platform
