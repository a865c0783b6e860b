// Conversions between file-system paths and UTF-8 text: URL paths are UTF-8, and Beast's file
// opens a UTF-8 path on every platform (on Windows it widens it for CreateFileW).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::core {

// The path as UTF-8, or nothing when it is not valid Unicode (an unpaired surrogate in a
// Windows name).
std::optional<std::string> utf8_from_path(const std::filesystem::path& path);

// The path that UTF-8 text names, or nothing when the text is not valid UTF-8 where the
// platform requires it (Windows).
std::optional<std::filesystem::path> path_from_utf8(std::string_view text);

}  // namespace clipboard_host::core
