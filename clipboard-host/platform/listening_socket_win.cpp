/*
 * Reports success at once and leaves the acceptor's options as they were.
 */
#include "clipboard-host/platform/listening_socket.hpp"

namespace clipboard_host::platform {

result<void> prepare_listening_socket(boost::asio::ip::tcp::acceptor&) { return {}; }

}  // namespace clipboard_host::platform
