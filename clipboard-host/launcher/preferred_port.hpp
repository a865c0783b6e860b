// The port the server tries first: "port.txt" in the data folder, else the default.
#pragma once

#include <filesystem>
#include <string_view>

namespace clipboard_host::launcher {

inline constexpr unsigned short default_port = 47639;

// The port written in a "port.txt" content (trimmed, decimal, an optional sign), or the default
// when it is not a number in 1..65535.
unsigned short parse_port_file(std::string_view content);

// The preferred port from the data folder's "port.txt"; the default when it cannot be read or is
// not a regular file of at most 64 bytes.
unsigned short read_port_file(const std::filesystem::path& data_folder);

}  // namespace clipboard_host::launcher
