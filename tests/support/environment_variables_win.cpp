#include "tests/support/environment_variables.hpp"

#include "clipboard-host/platform/windows.hpp"

#include <stdlib.h>

namespace clipboard_host::testing {

// Through the wide C runtime call: its copy and the process's own block both change, so
// std::getenv and GetEnvironmentVariableW agree afterwards, and UTF-8 values keep every
// character.
void set_environment_variable(const std::string& name, const std::string& value) {
  ::_wputenv_s(platform::win::widen(name).c_str(), platform::win::widen(value).c_str());
}

void unset_environment_variable(const std::string& name) {
  ::_wputenv_s(platform::win::widen(name).c_str(), L"");
}

}  // namespace clipboard_host::testing
