// The kernel's socket diagnostics (NETLINK_SOCK_DIAG), asked for listening TCP sockets only: it
// then walks its listening hash alone, not every socket it has, as /proc/net/tcp makes it do.
#include "clipboard-host/platform/listening_sockets_posix.hpp"

#include "clipboard-host/platform/spawn_posix.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace clipboard_host::platform {
namespace {

// The kernel answers at once; this bounds a start on one that never does.
constexpr int answer_timeout_seconds = 1;

error_code from_errno(int value) { return error_code(value, boost::system::system_category()); }

struct dump_request {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

result<void> send_dump_request(int diag, std::uint8_t family, std::uint16_t port,
                               std::uint32_t sequence) {
  dump_request request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.body.sdiag_family = family;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = 1u << TCP_LISTEN;
  // The kernel skips listeners on other ports; each answer's port is still checked below.
  request.body.id.idiag_sport = htons(port);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    const auto sent = ::sendto(diag, &request, sizeof(request), 0,
                               reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
    if (sent == static_cast<ssize_t>(sizeof(request))) return {};
    if (sent < 0 && errno == EINTR) continue;
    return from_errno(sent < 0 ? errno : EMSGSIZE);
  }
}

// Adds the answer's socket when it listens on the port where loopback reaches it.
void add_listener(const nlmsghdr& message, std::uint8_t family, std::uint16_t port,
                  std::vector<listening_socket>& found) {
  inet_diag_msg socket{};
  std::memcpy(&socket, NLMSG_DATA(&message), sizeof(socket));
  if (socket.idiag_family != family || socket.idiag_state != TCP_LISTEN ||
      ntohs(socket.id.idiag_sport) != port) {
    return;
  }
  const std::span<const std::uint32_t> address(socket.id.idiag_src, family == AF_INET ? 1 : 4);
  if (!loopback_reaches(address)) return;
  found.push_back({socket.idiag_uid, socket.idiag_inode});
}

// Reads the dump's answers until the kernel says it is done.
result<void> read_dump(int diag, std::uint8_t family, std::uint16_t port, std::uint32_t sequence,
                       std::vector<listening_socket>& found) {
  // The kernel fills a dump's datagrams up to a page or so; more than that is cut (MSG_TRUNC).
  alignas(nlmsghdr) std::array<char, 32 * 1024> buffer;
  for (;;) {
    const auto received = ::recv(diag, buffer.data(), buffer.size(), MSG_TRUNC);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) return from_errno(errno == EAGAIN ? ETIMEDOUT : errno);
    if (static_cast<std::size_t>(received) > buffer.size()) return from_errno(EMSGSIZE);
    auto length = static_cast<unsigned int>(received);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
         NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
      if (message->nlmsg_seq != sequence) continue;
      if (message->nlmsg_type == NLMSG_DONE) {
        // A dump that failed part way ends with its error here.
        int status = 0;
        if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(status))) {
          std::memcpy(&status, NLMSG_DATA(message), sizeof(status));
        }
        if (status < 0) return from_errno(-status);
        return {};
      }
      if (message->nlmsg_type == NLMSG_ERROR) {
        nlmsgerr failure{};
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(failure))) return from_errno(EBADMSG);
        std::memcpy(&failure, NLMSG_DATA(message), sizeof(failure));
        return from_errno(failure.error < 0 ? -failure.error : EBADMSG);
      }
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return from_errno(EBADMSG);
      add_listener(*message, family, port, found);
    }
  }
}

}  // namespace

result<std::vector<listening_socket>> query_listening_sockets(std::uint16_t port) {
  const unique_fd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag) return from_errno(errno);
  const timeval timeout{answer_timeout_seconds, 0};
  if (::setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
    return from_errno(errno);
  }
  std::vector<listening_socket> found;
  std::uint32_t sequence = 0;
  for (const std::uint8_t family : {AF_INET, AF_INET6}) {
    if (auto sent = send_dump_request(diag.get(), family, port, ++sequence); !sent) {
      return sent.error();
    }
    if (auto read = read_dump(diag.get(), family, port, sequence, found); !read) {
      return read.error();
    }
  }
  return found;
}

}  // namespace clipboard_host::platform
