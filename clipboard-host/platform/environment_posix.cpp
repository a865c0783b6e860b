/*
 * Copies a variable's value out of getenv's storage; an unset variable gives nullopt, an empty one
 * an empty string.
 */
#include "clipboard-host/platform/environment.hpp"

#include <cstdlib>
#include <string>

namespace clipboard_host::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace clipboard_host::platform
