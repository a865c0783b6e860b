// Starting the client shell on a session's page and waiting for it.
#pragma once

#include "clipboard-host/launcher/launch_error.hpp"
#include "clipboard-host/launcher/session.hpp"

#include <string>

namespace clipboard_host::launcher {

inline constexpr std::string_view client_shell_name = "BrindovaClient.exe";

// The page address handed to the shell; port and token travel in the fragment.
std::string page_url(const session& record);

// Starts "BrindovaClient.exe" from the session's folder and waits for it; fails when it cannot
// start or exits with a non-zero status.
launch_result<> open(const session& record);

}  // namespace clipboard_host::launcher
