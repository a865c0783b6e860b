// The notification script in the encoded form that the PowerShell child's -EncodedCommand takes.
#pragma once

#include <string>

namespace clipboard_host::messages {

// The notification script's encoded command: computed on first use and kept for the process.
const std::string& notification_script_command();

}  // namespace clipboard_host::messages
