#include "clipboard-host/launcher/preferred_port.hpp"

#include "clipboard-host/core/text.hpp"
#include "clipboard-host/platform/files.hpp"

#include <charconv>
#include <cstdint>

namespace clipboard_host::launcher {

unsigned short parse_port_file(std::string_view content) {
  auto text = core::trim_unicode_space(content);
  // std::from_chars accepts a minus sign but no plus, so one plus is removed first.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return default_port;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "80x".
  if (ec != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535) {
    return default_port;
  }
  return static_cast<unsigned short>(value);
}

// A port number with room for white space and a sign around it. Anything longer is not a port
// file the user wrote, and is not read (nor is anything but a regular file).
constexpr std::size_t max_port_file_bytes = 64;

unsigned short read_port_file(const std::filesystem::path& data_folder) {
  const auto content = platform::read_whole_file(data_folder / "port.txt", max_port_file_bytes);
  if (!content) return default_port;
  return parse_port_file(*content);
}

}  // namespace clipboard_host::launcher
