/*
 * Quotes a program and its arguments and joins them with single spaces.
 */
#include "clipboard-host/platform/command_line.hpp"

namespace clipboard_host::platform {

std::string quote_windows_argument(std::string_view argument) {
  // An empty argument must become "" or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    // Backslashes are held back until the next character shows whether they need doubling.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes three: two for itself, one escaping the quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // Doubled so the closing quote isn't escaped.
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string make_windows_command_line(std::string_view program,
                                      std::span<const std::string> arguments) {
  std::string line = quote_windows_argument(program);
  for (const auto& argument : arguments) {
    line.push_back(' ');
    line += quote_windows_argument(argument);
  }
  return line;
}

}  // namespace clipboard_host::platform
