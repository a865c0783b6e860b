#include "clipboard-host/platform/listening_socket.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace clipboard_host::platform {

result<void> prepare_listening_socket(boost::asio::ip::tcp::acceptor& acceptor) {
  error_code ec;
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (ec) return ec;
  return {};
}

std::size_t connection_bound() {
  constexpr std::size_t least = 16;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  return std::max(least, static_cast<std::size_t>(limit.rlim_cur / 4));
}

}  // namespace clipboard_host::platform
