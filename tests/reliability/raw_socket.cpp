/*
 * Gives the tests a plain loopback TCP client that knows nothing of HTTP, and reads a process's
 * state from Linux's /proc. Received bytes pile up in received_, which receive_until and
 * closed_by_peer both extend, so a search also sees what came earlier. A descriptor of -1 means no
 * connection. Sending and receiving run against a deadline fixed when the call starts, not renewed
 * with each piece of data.
 */
#include "tests/reliability/raw_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace clipboard_host::testing {

namespace fs = std::filesystem;

raw_socket::raw_socket(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The descriptor is not in fd_ yet, so the destructor would not close it; this path has to.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

raw_socket::~raw_socket() {
  if (fd_ >= 0) ::close(fd_);
}

raw_socket::raw_socket(raw_socket&& other) noexcept
    : fd_(other.fd_), closed_(other.closed_), received_(std::move(other.received_)) {
  // Otherwise both destructors would close the same number, and the second might hit a descriptor
  // opened since.
  other.fd_ = -1;
}

void raw_socket::shut_down_sending() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void raw_socket::reset() {
  if (fd_ < 0) return;
  // A zero linger time turns close into a reset.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

bool raw_socket::send(std::string_view bytes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLOUT, 0};
    // The time left is tested first because poll waits without end on a negative timeout.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    // The socket is a blocking one, so MSG_DONTWAIT keeps a large write from outlasting the
    // deadline. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
    // that would end the test.
    const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool raw_socket::receive_until(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Text that already arrived matches without a read, so waiting for the same text again needs the
  // old bytes forgotten first.
  while (received_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool raw_socket::closed_by_peer(std::chrono::milliseconds limit) {
  if (closed_) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // With the limit used up this still polls once without waiting, so a zero limit asks about
    // now.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready <= 0) return false;
    char buffer[4096];
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    // A reset counts as closed, just as an orderly end does.
    if (n <= 0) {
      closed_ = true;
      return true;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
  }
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // A process may raise its soft limit as far as the hard one without privileges.
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int descriptor_count(pid_t pid) {
  std::error_code ec;
  fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec) return -1;
  int count = 0;
  for (const auto& entry : it) {
    (void)entry;
    ++count;
  }
  return count;
}

namespace {

// The number after `field` (such as "VmRSS:") in /proc/<pid>/status, -1 when unreadable.
long status_number(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // strtol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return -1;
}

}  // namespace

long resident_kib(pid_t pid) { return status_number(pid, "VmRSS:"); }

int thread_count(pid_t pid) { return static_cast<int>(status_number(pid, "Threads:")); }

bool maps_file(pid_t pid, std::string_view prefix) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    // The path is the last field; anonymous mappings have none.
    const auto slash = line.rfind('/');
    // Only the file name is compared: the prefix "libx" matches /usr/lib/libx.so.1, while "/usr"
    // never matches.
    if (slash != std::string::npos &&
        std::string_view(line).substr(slash + 1).starts_with(prefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace clipboard_host::testing
