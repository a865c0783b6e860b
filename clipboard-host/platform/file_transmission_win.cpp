#include "clipboard-host/platform/file_transmission.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <span>
#include <vector>

#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The most of the file read per write: a front-end file leaves in one or a few writes.
constexpr std::size_t piece_size = 64 * 1024;

// Reads up to `out.size()` bytes at `offset` without moving the file's position; the file is
// opened for synchronous access, so the offset in the OVERLAPPED structure is where it reads.
result<std::size_t> read_at(HANDLE file, std::uint64_t offset, std::span<char> out) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffff'ffff);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!::ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return std::size_t{0};
    return error_code(static_cast<int>(error), boost::system::system_category());
  }
  return std::size_t{got};
}

// Writes all of `buffers`, giving up with timed_out when the peer takes none of a piece for
// `limit`: a piece is at most 64 KiB, so a page that reads at all finishes one well within it.
template <typename Buffers>
asio::awaitable<error_code> write_within(tcp::socket& socket, const Buffers& buffers,
                                         std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(socket.get_executor(), limit);
  auto written =
      co_await (asio::async_write(socket, buffers, use_tuple) || timer.async_wait(use_tuple));
  if (written.index() == 1) co_return error_code(asio::error::timed_out);
  co_return std::get<0>(std::get<0>(written));
}

}  // namespace

void keep_broken_pipes_as_errors_on_this_thread() {}

// TransmitFile is not used: under Wine, which runs this half in CI, an overlapped TransmitFile
// on a connection the peer has just closed now and then never completes, after its bytes have
// left, and the pending operation then holds the server's shutdown for ever. The files served
// here are a page's own (a few hundred kilobytes at most, on loopback), where one copy through
// a buffer costs microseconds.
asio::awaitable<error_code> transmit_file(tcp::socket& socket, std::string_view head,
                                          boost::beast::file& file, std::uint64_t offset,
                                          std::uint64_t length,
                                          std::chrono::steady_clock::duration stall_limit) {
  // Sized for what is sent: a small file's answer does not pay for a whole piece.
  std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, piece_size)));
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece.size()));
    auto got = read_at(file.native_handle(), offset, std::span<char>(piece.data(), want));
    if (!got) co_return got.error();
    // A file that shrank since its size was taken ends before the promised length.
    if (*got == 0) co_return error_code(asio::error::eof);
    // The head leaves joined to the file's first bytes, in one write.
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head),
                                                    asio::buffer(piece.data(), *got)};
    if (auto ec = co_await write_within(socket, buffers, stall_limit)) co_return ec;
    head = {};
    offset += *got;
    length -= *got;
  }
  if (!head.empty()) co_return co_await write_within(socket, asio::buffer(head), stall_limit);
  co_return error_code{};
}

}  // namespace clipboard_host::platform
