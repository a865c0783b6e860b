// The notification script, built into the executable as UTF-8 text; the notification reader hands
// it to a hidden Windows PowerShell child.
#pragma once

#include <string_view>

namespace clipboard_host::messages {

// The script's exact bytes (UTF-8, no byte-order mark, no NUL). Valid for the whole program.
std::string_view notification_script() noexcept;

}  // namespace clipboard_host::messages
