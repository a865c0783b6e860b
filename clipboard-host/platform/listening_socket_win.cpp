#include "clipboard-host/platform/listening_socket.hpp"

namespace clipboard_host::platform {

result<void> prepare_listening_socket(boost::asio::ip::tcp::acceptor&) { return {}; }

std::size_t connection_bound() { return 1024; }

}  // namespace clipboard_host::platform
