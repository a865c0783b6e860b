// Reading the process environment as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::platform {

// The variable's value, or nothing when it is unset.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace clipboard_host::platform
