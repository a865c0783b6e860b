// The launch sequence: data folder, listener, token, catalogue, server, self-check, client shell.
#pragma once

#include "clipboard-host/launcher/launch_error.hpp"

#include <string>

namespace clipboard_host::launcher {

// Runs the whole launch and returns after the client shell has exited, or at the first failure.
launch_result<> run();

// The process entry's work: runs the launch and, when it fails, shows the message box. Returns
// the exit code (0, or 1 after the box was dismissed).
int run_and_report();

// The message box text for a failed launch.
std::string launch_failure_text(const launch_error& error);

inline constexpr std::string_view launch_failure_caption = "Calvetra";

}  // namespace clipboard_host::launcher
