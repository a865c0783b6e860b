// Changing this process's environment from tests (the proxy variables, the data folder).
#pragma once

#include <string>

namespace clipboard_host::testing {

// Sets `name` to `value`; on Windows an empty value removes the variable.
void set_environment_variable(const std::string& name, const std::string& value);

// Removes `name`.
void unset_environment_variable(const std::string& name);

}  // namespace clipboard_host::testing
