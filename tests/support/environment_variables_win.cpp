#include "tests/support/environment_variables.hpp"

#include <stdlib.h>

namespace clipboard_host::testing {

// The C runtime's copy and the process's own block both change, so std::getenv and
// GetEnvironmentVariableW agree afterwards.
void set_environment_variable(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

void unset_environment_variable(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace clipboard_host::testing
