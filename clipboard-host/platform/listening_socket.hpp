// How the server's listening socket is set up before it binds its port, which differs between
// the systems.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "clipboard-host/core/result.hpp"

namespace clipboard_host::platform {

// Prepares an opened, not yet bound acceptor: on Linux a restarted server may take its port
// back while old connections sit in TIME_WAIT; on Windows nothing is set, since the same option
// there would let a second server share the port.
result<void> prepare_listening_socket(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace clipboard_host::platform
