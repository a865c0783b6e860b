#include "clipboard-host/platform/listening_process.hpp"

#include "clipboard-host/platform/listening_sockets_posix.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace clipboard_host::platform {
namespace {

namespace fs = std::filesystem;

// The process of our own user that holds a descriptor of the socket, where its descriptors can
// be read.
std::optional<fs::path> process_holding(std::uint64_t inode) {
  const std::string link = "socket:[" + std::to_string(inode) + "]";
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
  auto listeners = query_listening_sockets(port);
  // Where socket diagnostics are not to be had (a sandbox that allows no netlink socket, a
  // kernel without them), the tables tell the same, only slower.
  if (!listeners) listeners = read_listening_socket_tables(port);
  if (!listeners || listeners->empty()) return false;
  std::error_code ec;
  const auto own_executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  for (const auto& listener : *listeners) {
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
