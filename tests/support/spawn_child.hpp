// Starts the child processes that the tests' own helpers run (stand-in servers, an X server, the
// executable under test), so that each helper only sets up the child's descriptors.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/spawn_posix.hpp"

namespace clipboard_host::testing {

// Starts `argv[0]`, looked up on PATH, with the actions and attributes of `settings`, and the
// `environment` entries ("NAME=value"), or this process's environment when it is null. Returns
// the child's id. Errors: posix_spawnp's error number (generic category).
result<pid_t> spawn_child(const std::vector<std::string>& argv, platform::spawn_settings& settings,
                          const std::vector<std::string>* environment = nullptr);

// The current errno as an error code.
error_code last_errno() noexcept;

}  // namespace clipboard_host::testing
