// Paths as UTF-8 text and back, the same on every platform (Windows paths are UTF-16 inside).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace clipboard_host::platform {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace clipboard_host::platform
