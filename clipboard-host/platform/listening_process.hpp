// Who listens on a loopback port: before a start trusts a port it recorded (and sends that
// server its token), it makes sure the port is still held by this program and not by whatever
// took it after the server ended.
#pragma once

#include <cstdint>

namespace clipboard_host::platform {

// True when something listens where a connection to 127.0.0.1:`port` would arrive and every such
// listening socket is held by this program for this user: a process of the user this process
// runs as, running the executable file this process runs (so from this install folder). False
// for no listener, for anyone else's, and whenever the owner cannot be told.
//
// Linux: each listening socket's user must be ours (from the kernel's socket diagnostics, or
// from /proc/net/tcp and tcp6 where those cannot be had). Its process, found through the
// socket's inode among the descriptors in /proc/PID/fd, must run our executable (/proc/PID/exe).
// A process of our own user that is not dumpable, as this program makes itself, shows neither to
// another process of that user unless it is privileged: its socket is then judged by its user
// alone. That is no weaker than the token itself, which the session record
// keeps readable by that user alone.
//
// Windows: the owning process of each listening row of the TCP tables must run our executable
// (QueryFullProcessImageNameW) with our user's SID in its token.
bool own_program_listens_on(std::uint16_t port);

}  // namespace clipboard_host::platform
