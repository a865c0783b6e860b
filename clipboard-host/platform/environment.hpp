// Reading and setting the process environment as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::platform {

// The variable's value, or nothing when it is unset.
std::optional<std::string> environment_variable(std::string_view name);

// Sets the variable for this process and the children it starts after. Call it before any other
// thread starts: the C library's environment is not guarded against a reader on another thread.
void set_environment_variable(std::string_view name, std::string_view value);

}  // namespace clipboard_host::platform
