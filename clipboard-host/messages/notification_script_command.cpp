#include "clipboard-host/messages/notification_script_command.hpp"

#include "clipboard-host/messages/notification_script.hpp"
#include "clipboard-host/platform/powershell_command.hpp"

namespace clipboard_host::messages {

const std::string& notification_script_command() {
  static const std::string command = platform::encode_powershell_command(notification_script());
  return command;
}

}  // namespace clipboard_host::messages
