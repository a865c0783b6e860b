// The running executable's own location.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <filesystem>

namespace clipboard_host::platform {

// The absolute path of the running executable.
result<std::filesystem::path> executable_path();

}  // namespace clipboard_host::platform
