// Windows command lines: programs split their command line by the C runtime's rules, so each
// argument is quoted to come back out exactly as given.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace clipboard_host::platform {

// One argument quoted by the Windows rules (quotes only when needed; backslashes doubled
// before a quote and at the end of a quoted argument).
std::string quote_windows_argument(std::string_view argument);

// The program and its arguments joined into one command line.
std::string make_windows_command_line(std::string_view program,
                                      std::span<const std::string> arguments);

}  // namespace clipboard_host::platform
