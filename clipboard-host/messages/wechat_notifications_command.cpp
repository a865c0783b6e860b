#include "clipboard-host/messages/wechat_notifications_command.hpp"

#include "clipboard-host/core/text.hpp"
#include "clipboard-host/core/utf8_path.hpp"
#include "clipboard-host/messages/notification_script.hpp"

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>

namespace clipboard_host::messages {

std::string encode_powershell_command(std::string_view script) {
  std::string bytes;
  for (const char16_t unit : core::utf8_to_utf16(script)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  // Six bits at a time from the bytes; the iterators leave the padding to us.
  using namespace boost::archive::iterators;
  using base64_iterator = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
  std::string encoded(base64_iterator(bytes.cbegin()), base64_iterator(bytes.cend()));
  encoded.append((3 - bytes.size() % 3) % 3, '=');
  return encoded;
}

const std::string& notification_script_command() {
  static const std::string command = encode_powershell_command(notification_script());
  return command;
}

std::optional<std::filesystem::path> powershell_program(std::string_view system_root) {
  auto root = core::path_from_utf8(system_root);
  if (!root) return std::nullopt;
  return *root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
}

std::vector<std::string> powershell_arguments(const std::string& encoded_command) {
  return {"-NoProfile", "-NonInteractive", "-EncodedCommand", encoded_command};
}

}  // namespace clipboard_host::messages
