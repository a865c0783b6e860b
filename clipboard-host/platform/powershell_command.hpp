// How hidden Windows PowerShell children are started: the program under "SystemRoot", the
// switches, and a script in the encoded form that -EncodedCommand takes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::platform {

// Base64 (standard alphabet, with padding) of the text's UTF-16 code units, two bytes each,
// little-endian, without byte-order mark or terminating zero.
std::string encode_powershell_command(std::string_view script);

// `system_root` (UTF-8) joined with System32, WindowsPowerShell, v1.0 and powershell.exe by the
// platform's separator; an empty root leaves the relative path. Nothing when the root is not
// valid UTF-8 where the platform requires it.
std::optional<std::filesystem::path> powershell_program(std::string_view system_root);

// -NoProfile -NonInteractive -EncodedCommand and the encoded command.
std::vector<std::string> powershell_arguments(const std::string& encoded_command);

}  // namespace clipboard_host::platform
