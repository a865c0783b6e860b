/*
 * Sets the address-reuse option through Asio's error-code overload, so a failure comes back as a
 * result, not an exception.
 */
#include "clipboard-host/platform/listening_socket.hpp"

namespace clipboard_host::platform {

result<void> prepare_listening_socket(boost::asio::ip::tcp::acceptor& acceptor) {
  error_code ec;
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (ec) return ec;
  return {};
}

}  // namespace clipboard_host::platform
