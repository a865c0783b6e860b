/*
 * Builds the parts of a PowerShell command line without starting anything: the encoded script goes
 * into the argument list, while the program path is made separately.
 */
#include "clipboard-host/platform/powershell_command.hpp"

#include "clipboard-host/core/base64.hpp"
#include "clipboard-host/core/text.hpp"
#include "clipboard-host/core/utf8_path.hpp"

namespace clipboard_host::platform {

std::string encode_powershell_command(std::string_view script) {
  const std::u16string units = core::utf8_to_utf16(script);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    // Low byte first, whatever the host's byte order: 'A' (0x0041) becomes 0x41 0x00.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return core::base64_encode(bytes);
}

std::optional<std::filesystem::path> powershell_program(std::string_view system_root) {
  auto root = core::path_from_utf8(system_root);
  if (!root) return std::nullopt;
  return *root / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
}

std::vector<std::string> powershell_arguments(const std::string& encoded_command) {
  // The encoded script must directly follow -EncodedCommand, which takes it as its value.
  return {"-NoProfile", "-NonInteractive", "-EncodedCommand", encoded_command};
}

}  // namespace clipboard_host::platform
