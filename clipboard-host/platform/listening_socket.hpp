// How the server's listening socket is set up before it binds its port, which differs between
// the systems.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>

#include "clipboard-host/core/result.hpp"

namespace clipboard_host::platform {

// Prepares an opened, not yet bound acceptor: on Linux a restarted server may take its port
// back while old connections sit in TIME_WAIT; on Windows nothing is set, since the same option
// there would let a second server share the port.
result<void> prepare_listening_socket(boost::asio::ip::tcp::acceptor& acceptor);

// The most connections the server keeps open at once. On Linux a quarter of the process's
// descriptor limit, at least 16: a connection may hold a second descriptor for its waiting work
// (the feed call's socket), and the rest is left for the served files kept open, the cloud
// library's handles, the children's pipes and the event loops. On Windows, where sockets count
// against no such limit, a fixed 1024, far beyond what a page opens.
std::size_t connection_bound();

}  // namespace clipboard_host::platform
