#include "clipboard-host/platform/listening_process.hpp"

#include "clipboard-host/platform/files.hpp"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::platform {
namespace {

namespace fs = std::filesystem;

// The kernel's socket tables are a few hundred bytes a socket.
constexpr std::size_t max_table_bytes = 64 * 1024 * 1024;
// The state column's value for a listening socket.
constexpr std::string_view listening_state = "0A";

struct listening_socket {
  unsigned long uid = 0;
  std::string inode;
};

std::optional<std::uint32_t> hex_word(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether a connection to 127.0.0.1 reaches a socket bound to the address the table shows: the
// kernel prints each 32-bit word of the address as the number it is in memory.
bool receives_loopback(std::string_view address) {
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  std::vector<std::uint32_t> words;
  for (std::size_t at = 0; at + 8 <= address.size(); at += 8) {
    const auto word = hex_word(address.substr(at, 8));
    if (!word) return false;
    words.push_back(*word);
  }
  if (words.size() == 1) return words[0] == loopback || words[0] == 0;
  if (words.size() != 4 || words[0] != 0 || words[1] != 0) return false;
  // The unspecified address (::), or 127.0.0.1 mapped (::ffff:127.0.0.1).
  return (words[2] == 0 && words[3] == 0) || (words[2] == htonl(0xffff) && words[3] == loopback);
}

// Every listening socket of the table's rows for the port at an address that loopback reaches.
void add_listeners(const char* table, std::uint16_t port, std::vector<listening_socket>& found) {
  const auto content = read_whole_file(table, max_table_bytes);
  if (!content) return;
  std::istringstream lines(*content);
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    std::istringstream columns(line);
    std::string slot, local, remote, state, queues, timer, retransmits, inode;
    unsigned long uid = 0, timeout = 0;
    if (!(columns >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const auto colon = local.find(':');
    if (state != listening_state || colon == std::string::npos) continue;
    const auto local_port = hex_word(std::string_view(local).substr(colon + 1));
    if (!local_port || *local_port != port) continue;
    if (!receives_loopback(std::string_view(local).substr(0, colon))) continue;
    found.push_back({uid, inode});
  }
}

// The process of our own user that holds a descriptor of the socket, where its descriptors can
// be read.
std::optional<fs::path> process_holding(const std::string& inode) {
  const std::string link = "socket:[" + inode + "]";
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    std::error_code fd_error;
    for (fs::directory_iterator fd(it->path() / "fd", fd_error), fd_end; !fd_error && fd != fd_end;
         fd.increment(fd_error)) {
      std::error_code link_error;
      if (fs::read_symlink(fd->path(), link_error) == link && !link_error) return it->path();
    }
  }
  return std::nullopt;
}

}  // namespace

bool own_program_listens_on(std::uint16_t port) {
  std::vector<listening_socket> listeners;
  add_listeners("/proc/net/tcp", port, listeners);
  add_listeners("/proc/net/tcp6", port, listeners);
  if (listeners.empty()) return false;
  std::error_code ec;
  const auto own_executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  for (const auto& listener : listeners) {
    if (listener.uid != ::geteuid()) return false;
    const auto holder = process_holding(listener.inode);
    // Hidden from us: judged by its user alone (see the header).
    if (!holder) continue;
    std::error_code exe_error;
    const auto executable = fs::read_symlink(*holder / "exe", exe_error);
    if (exe_error || executable != own_executable) return false;
  }
  return true;
}

}  // namespace clipboard_host::platform
