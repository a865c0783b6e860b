// Who listens on a loopback port, on real sockets: the kernel's socket diagnostics and its
// /proc/net tables must name the same listeners (the second stands in where the first cannot be
// had), and the check built on them must know this program's listener from anyone else's.
#include "clipboard-host/platform/listening_process.hpp"
#include "clipboard-host/platform/listening_sockets_posix.hpp"

#include "clipboard-host/platform/spawn_posix.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/standin_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace clipboard_host::platform {

// For the matchers' messages (found by argument-dependent lookup, so outside the unnamed
// namespace).
std::ostream& operator<<(std::ostream& out, const listening_socket& socket) {
  return out << "{uid " << socket.uid << ", inode " << socket.inode << "}";
}
std::ostream& operator<<(std::ostream& out, const std::vector<listening_socket>& sockets) {
  out << "[";
  for (const auto& socket : sockets) out << " " << socket;
  return out << " ]";
}

namespace {

using testing::IsOkAndHolds;
using ::testing::UnorderedElementsAreArray;

// A TCP socket of this process bound to `address` (IPv4 or IPv6 text) and `port`, listening when
// told; SO_REUSEPORT lets several share one port. Dual-stack where IPv6, so that a mapped address
// binds. An empty descriptor when any step fails (errno says which).
unique_fd bound_socket(const std::string& address, std::uint16_t port, bool listening) {
  const bool ipv6 = address.find(':') != std::string::npos;
  unique_fd socket(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1, off = 0;
  if (!socket || ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) != 0) {
    return {};
  }
  int bound = -1;
  if (ipv6) {
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    where.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, address.c_str(), &where.sin6_addr) != 1 ||
        ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) != 0) {
      return {};
    }
    bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof(where));
  } else {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) return {};
    bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof(where));
  }
  if (bound != 0 || (listening && ::listen(socket.get(), 8) != 0)) return {};
  return socket;
}

std::uint16_t local_port(int socket) {
  sockaddr_storage where{};
  socklen_t length = sizeof(where);
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&where), &length) != 0) return 0;
  return ntohs(where.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
}

std::uint64_t inode_of(int socket) {
  struct stat info {};
  return ::fstat(socket, &info) == 0 ? info.st_ino : 0;
}

// Holds a port for a case: bound on 127.0.0.1, never listening, so that only the case's own
// sockets listen there.
struct reserved_port {
  unique_fd socket = bound_socket("127.0.0.1", 0, false);
  std::uint16_t port = socket ? local_port(socket.get()) : 0;
};

struct socket_on_port {
  std::string address;
  bool listening = true;
  bool reached = false;
};

TEST(ListeningSockets, BothSourcesNameExactlyTheListenersThatLoopbackReaches) {
  const struct {
    std::string name;
    std::vector<socket_on_port> sockets;
    // The reserving socket connects to a listener on another port: an established socket on the
    // port, which is not a listener.
    bool connected_from_port = false;
  } cases[] = {
      {"nothing listens", {}},
      {"127.0.0.1", {{"127.0.0.1", true, true}}},
      {"0.0.0.0", {{"0.0.0.0", true, true}}},
      {"127.0.0.2", {{"127.0.0.2", true, false}}},
      {"::", {{"::", true, true}}},
      {"127.0.0.1 mapped", {{"::ffff:127.0.0.1", true, true}}},
      {"::1", {{"::1", true, false}}},
      {"127.0.0.2 mapped", {{"::ffff:127.0.0.2", true, false}}},
      {"bound, not listening", {{"0.0.0.0", false, false}, {"::", false, false}}},
      {"a connection from the port", {}, true},
      {"several",
       {{"127.0.0.1", true, true},
        {"127.0.0.2", true, false},
        {"::1", true, false},
        {"::", true, true},
        {"0.0.0.0", true, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const reserved_port reserved;
    ASSERT_NE(reserved.port, 0) << std::strerror(errno);
    std::vector<unique_fd> sockets;
    std::vector<listening_socket> expected;
    for (const auto& wanted : c.sockets) {
      sockets.push_back(bound_socket(wanted.address, reserved.port, wanted.listening));
      ASSERT_TRUE(sockets.back()) << wanted.address << ": " << std::strerror(errno);
      if (wanted.reached) expected.push_back({::geteuid(), inode_of(sockets.back().get())});
    }
    unique_fd elsewhere;
    if (c.connected_from_port) {
      elsewhere = bound_socket("127.0.0.1", 0, true);
      ASSERT_TRUE(elsewhere) << std::strerror(errno);
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(local_port(elsewhere.get()));
      target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::connect(reserved.socket.get(), reinterpret_cast<const sockaddr*>(&target),
                          sizeof(target)),
                0)
          << std::strerror(errno);
    }

    EXPECT_THAT(query_listening_sockets(reserved.port),
                IsOkAndHolds(UnorderedElementsAreArray(expected)));
    EXPECT_THAT(read_listening_socket_tables(reserved.port),
                IsOkAndHolds(UnorderedElementsAreArray(expected)));
  }
}

TEST(ListeningSockets, AnotherUsersListenerCarriesItsUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  // A child that becomes `nobody` before it opens its socket, and tells its port through a pipe.
  int ready[2], release[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  unique_fd ready_read(ready[0]), ready_write(ready[1]);
  unique_fd release_read(release[0]), release_write(release[1]);
  constexpr uid_t nobody = 65534;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls between fork and _exit: the test runner may have other threads. The
    // pipe's writing end is closed here too, or the release never comes.
    ::close(release[1]);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(where);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
      ::_exit(1);
    }
    const int own = ::socket(AF_INET, SOCK_STREAM, 0);
    if (own < 0 || ::bind(own, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 ||
        ::listen(own, 8) != 0 ||
        ::getsockname(own, reinterpret_cast<sockaddr*>(&where), &length) != 0 ||
        ::write(ready[1], &where.sin_port, sizeof(where.sin_port)) != sizeof(where.sin_port)) {
      ::_exit(1);
    }
    char ignored;
    while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ready_write.reset();
  release_read.reset();
  in_port_t port_in_network_order = 0;
  const auto got = ::read(ready_read.get(), &port_in_network_order, sizeof(port_in_network_order));
  const auto port = ntohs(port_in_network_order);

  if (got == sizeof(port_in_network_order)) {
    EXPECT_THAT(
        query_listening_sockets(port),
        IsOkAndHolds(::testing::ElementsAre(::testing::Field(&listening_socket::uid, nobody))));
    EXPECT_THAT(
        read_listening_socket_tables(port),
        IsOkAndHolds(::testing::ElementsAre(::testing::Field(&listening_socket::uid, nobody))));
    EXPECT_FALSE(own_program_listens_on(port));
  } else {
    ADD_FAILURE() << "the child did not listen";
  }
  release_write.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(OwnProgramListensOn, KnowsThisProgramsListenerFromAnyoneElses) {
  const struct {
    std::string name;
    std::vector<std::string> ours;
    // Where another program (Python) listens on the same port, if it does.
    std::optional<std::string> other_program;
    bool expected;
  } cases[] = {
      {"nothing listens", {}, std::nullopt, false},
      {"this program", {"127.0.0.1"}, std::nullopt, true},
      {"this program on every IPv6 address", {"::"}, std::nullopt, true},
      {"this program on 127.0.0.1 mapped", {"::ffff:127.0.0.1"}, std::nullopt, true},
      {"this program where loopback does not arrive", {"127.0.0.2"}, std::nullopt, false},
      {"another program", {}, "127.0.0.1", false},
      {"another program on every address, beside this one", {"127.0.0.1"}, "0.0.0.0", false},
      {"another program on 127.0.0.1 mapped, beside this one",
       {"127.0.0.1"},
       "::ffff:127.0.0.1",
       false},
      {"another program where loopback does not arrive", {"127.0.0.1"}, "127.0.0.2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const reserved_port reserved;
    ASSERT_NE(reserved.port, 0) << std::strerror(errno);
    std::vector<unique_fd> sockets;
    for (const auto& address : c.ours) {
      sockets.push_back(bound_socket(address, reserved.port, true));
      ASSERT_TRUE(sockets.back()) << address << ": " << std::strerror(errno);
    }
    std::optional<testing::standin_process> other;
    if (c.other_program) {
      auto started = testing::standin_process::start(
          testing::standin_directory() / "tcp_listener.py",
          {"--address", *c.other_program, "--port", std::to_string(reserved.port)});
      ASSERT_TRUE(started) << started.error().message();
      ASSERT_EQ(started->port(), reserved.port);
      other.emplace(std::move(*started));
    }
    EXPECT_EQ(own_program_listens_on(reserved.port), c.expected);
  }
}

}  // namespace
}  // namespace clipboard_host::platform
