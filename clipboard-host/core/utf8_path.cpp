#include "clipboard-host/core/utf8_path.hpp"

#include <system_error>

namespace clipboard_host::core {

// The standard offers these conversions only as throwing calls; their one failure, text that
// does not convert, is turned into an empty answer here.

std::optional<std::string> utf8_from_path(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<std::filesystem::path> path_from_utf8(std::string_view text) {
  try {
    const std::u8string_view utf8(reinterpret_cast<const char8_t*>(text.data()), text.size());
    return std::filesystem::path(utf8);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace clipboard_host::core
