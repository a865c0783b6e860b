/*
 * Reads and sets process environment variables, converting between the callers' narrow strings and
 * the wide Windows API.
 */
#include "clipboard-host/platform/environment.hpp"

#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide_name = win::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                 static_cast<DWORD>(value.size()));
    // Zero means a missing or an empty variable; the error code, cleared beforehand, tells them
    // apart.
    if (size == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (size < value.size()) {
      value.resize(size);
      return win::narrow(value);
    }
    // Too small a buffer returns the size including the NUL: 300 characters give 301.
    value.resize(size);
  }
}

void set_environment_variable(std::string_view name, std::string_view value) {
  ::SetEnvironmentVariableW(win::widen(name).c_str(), win::widen(value).c_str());
}

}  // namespace clipboard_host::platform
