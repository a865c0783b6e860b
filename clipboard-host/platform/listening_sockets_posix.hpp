// The listening TCP sockets that a connection to 127.0.0.1 on a port reaches, with the user and
// inode of each: from the kernel's socket diagnostics, or from its /proc/net tables where those
// cannot be had. Shared by the POSIX half of the listener check (and by its tests).
#pragma once

#include "clipboard-host/core/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace clipboard_host::platform {

struct listening_socket {
  unsigned long uid = 0;
  std::uint64_t inode = 0;
  bool operator==(const listening_socket&) const = default;
};

// Whether a connection to 127.0.0.1 may arrive at a socket bound to `address`: its one (IPv4) or
// four (IPv6) 32-bit words as they lie in memory, in network byte order. 127.0.0.1, 0.0.0.0, ::
// and ::ffff:127.0.0.1.
bool loopback_reaches(std::span<const std::uint32_t> address);

// The listening sockets of both address families on `port` that loopback reaches, asked of the
// kernel through NETLINK_SOCK_DIAG: it walks its listening sockets only. Fails with the socket
// call's error where this process may not open such a socket, or with what the kernel answered.
result<std::vector<listening_socket>> query_listening_sockets(std::uint16_t port);

// The same read from /proc/net/tcp and /proc/net/tcp6, for which the kernel walks every socket it
// has (a few milliseconds on a busy machine even when they hold one line). Without IPv6 there
// is no tcp6 table, which adds nothing; fails where /proc/net/tcp cannot be read.
result<std::vector<listening_socket>> read_listening_socket_tables(std::uint16_t port);

}  // namespace clipboard_host::platform
