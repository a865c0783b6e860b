// Folder creation and whole-file reading and writing, with permission bits where the file
// system honours them.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace clipboard_host::platform {

// Creates the folder and all missing parents, each new one with mode 0700.
result<void> create_private_folders(const std::filesystem::path& folder);

// The whole content of a regular file of at most `max_bytes`. Anything else at the path (a
// folder, a named pipe whose writer may never come, a device) is refused without waiting for it
// (std::errc::invalid_argument), and a longer file without reading it.
result<std::string> read_whole_file(
    const std::filesystem::path& file,
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Replaces the file's content so that readers see either the old or the new content, never a
// part: writes a temporary file beside it (mode 0600) and renames it over the file.
result<void> replace_file_privately(const std::filesystem::path& file, std::string_view content);

}  // namespace clipboard_host::platform
