#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <csignal>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

#include "clipboard-host/platform/file_transmission.hpp"

namespace clipboard_host::platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

error_code last_error() { return error_code(errno, boost::system::system_category()); }

// Waits until the socket can take more bytes, for at most `limit`; the connection's other work
// goes on meanwhile. Only a full socket waits, so the timer costs nothing on the usual path.
asio::awaitable<error_code> wait_writable(tcp::socket& socket,
                                          std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(socket.get_executor(), limit);
  auto waited = co_await (socket.async_wait(tcp::socket::wait_write, use_tuple) ||
                          timer.async_wait(use_tuple));
  if (waited.index() == 1) co_return error_code(asio::error::timed_out);
  co_return std::get<0>(std::get<0>(waited));
}

}  // namespace

void keep_broken_pipes_as_errors_on_this_thread() {
  // Blocked, the signal stays pending on this thread and the call fails with EPIPE. Children
  // started from here get an empty mask of their own (posix_spawnattr_setsigmask).
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
}

asio::awaitable<error_code> transmit_file(tcp::socket& socket, std::string_view head,
                                          boost::beast::file& file, std::uint64_t offset,
                                          std::uint64_t length,
                                          std::chrono::steady_clock::duration stall_limit) {
  error_code ec;
  // The system calls below must not block the I/O thread: a full socket buffer is awaited.
  if (!socket.native_non_blocking()) {
    socket.native_non_blocking(true, ec);
    if (ec) co_return ec;
  }
  while (!head.empty()) {
    // MSG_MORE holds the head back until the file's first bytes join it in one packet.
    const auto sent = ::send(socket.native_handle(), head.data(), head.size(),
                             MSG_NOSIGNAL | (length > 0 ? MSG_MORE : 0));
    if (sent >= 0) {
      head.remove_prefix(static_cast<std::size_t>(sent));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = co_await wait_writable(socket, stall_limit)) co_return waited;
    } else if (errno != EINTR) {
      co_return last_error();
    }
  }
  auto position = static_cast<off_t>(offset);
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    const auto sent = ::sendfile(socket.native_handle(), file.native_handle(), &position, want);
    if (sent > 0) {
      length -= static_cast<std::uint64_t>(sent);
    } else if (sent == 0) {
      co_return error_code(asio::error::eof);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto waited = co_await wait_writable(socket, stall_limit)) co_return waited;
    } else if (errno != EINTR) {
      co_return last_error();
    }
  }
  co_return error_code{};
}

}  // namespace clipboard_host::platform
