#include "clipboard-host/platform/listening_sockets_posix.hpp"

#include "clipboard-host/platform/files.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace clipboard_host::platform {
namespace {

// The kernel's socket tables are a few hundred bytes a socket.
constexpr std::size_t max_table_bytes = 64 * 1024 * 1024;
// The state column's value for a listening socket.
constexpr std::string_view listening_state = "0A";

template <class Number>
std::optional<Number> parse_number(std::string_view text, int base) {
  Number value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The table's address column: the kernel prints each 32-bit word of the address as the number it
// is in memory, eight hexadecimal digits each.
std::optional<std::vector<std::uint32_t>> address_words(std::string_view address) {
  if (address.size() != 8 && address.size() != 32) return std::nullopt;
  std::vector<std::uint32_t> words;
  for (std::size_t at = 0; at < address.size(); at += 8) {
    const auto word = parse_number<std::uint32_t>(address.substr(at, 8), 16);
    if (!word) return std::nullopt;
    words.push_back(*word);
  }
  return words;
}

// Every listening socket among the table's rows for the port at an address that loopback reaches.
result<void> add_listeners(const char* table, std::uint16_t port,
                           std::vector<listening_socket>& found) {
  const auto content = read_whole_file(table, max_table_bytes);
  if (!content) return content.error();
  std::istringstream lines(*content);
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream columns(line);
    std::string slot, local, remote, state, queues, timer, retransmits, inode_text;
    unsigned long uid = 0, timeout = 0;
    if (!(columns >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode_text)) {
      continue;
    }
    const auto colon = local.find(':');
    if (state != listening_state || colon == std::string::npos) continue;
    const auto local_port =
        parse_number<std::uint32_t>(std::string_view(local).substr(colon + 1), 16);
    if (!local_port || *local_port != port) continue;
    const auto words = address_words(std::string_view(local).substr(0, colon));
    if (!words || !loopback_reaches(*words)) continue;
    const auto inode = parse_number<std::uint64_t>(inode_text, 10);
    if (!inode) continue;
    found.push_back({uid, *inode});
  }
  return {};
}

}  // namespace

bool loopback_reaches(std::span<const std::uint32_t> address) {
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  if (address.size() == 1) return address[0] == loopback || address[0] == INADDR_ANY;
  if (address.size() != 4 || address[0] != 0 || address[1] != 0) return false;
  // The unspecified address (::), or 127.0.0.1 mapped (::ffff:127.0.0.1).
  return (address[2] == 0 && address[3] == 0) ||
         (address[2] == htonl(0xffff) && address[3] == loopback);
}

result<std::vector<listening_socket>> read_listening_socket_tables(std::uint16_t port) {
  std::vector<listening_socket> found;
  if (auto added = add_listeners("/proc/net/tcp", port, found); !added) return added.error();
  if (auto added = add_listeners("/proc/net/tcp6", port, found);
      !added && added.error() != boost::system::errc::no_such_file_or_directory) {
    return added.error();
  }
  return found;
}

}  // namespace clipboard_host::platform
