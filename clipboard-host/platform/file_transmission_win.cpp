#include "clipboard-host/platform/file_transmission.hpp"

// Asio brings in Winsock before <windows.h>, as Winsock requires.
#include <mswsock.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <boost/asio/write.hpp>

#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// TransmitFile sends at most this many bytes of a file per call.
constexpr std::uint64_t most_per_call = 0x7fff'ffff;

// One TransmitFile call through the socket's completion port.
auto transmit_once(tcp::socket& socket, HANDLE file, std::uint64_t offset, DWORD length,
                   TRANSMIT_FILE_BUFFERS* head) {
  return asio::async_initiate<decltype(use_tuple), void(error_code, std::size_t)>(
      [&socket, file, offset, length, head](auto handler) {
        asio::windows::overlapped_ptr overlapped(socket.get_executor(), std::move(handler));
        overlapped.get()->Offset = static_cast<DWORD>(offset & 0xffff'ffff);
        overlapped.get()->OffsetHigh = static_cast<DWORD>(offset >> 32);
        const BOOL done =
            ::TransmitFile(socket.native_handle(), file, length, 0, overlapped.get(), head, 0);
        const DWORD error = ::GetLastError();
        if (!done && error != ERROR_IO_PENDING) {
          overlapped.complete(error_code(static_cast<int>(error), boost::system::system_category()),
                              0);
        } else {
          overlapped.release();
        }
      },
      use_tuple);
}

}  // namespace

asio::awaitable<error_code> transmit_file(tcp::socket& socket, std::string_view head,
                                          boost::beast::file& file, std::uint64_t offset,
                                          std::uint64_t length) {
  // TransmitFile reads a length of 0 as "the whole file".
  if (length == 0) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(head), use_tuple);
    co_return ec;
  }
  TRANSMIT_FILE_BUFFERS buffers{};
  buffers.Head = const_cast<char*>(head.data());
  buffers.HeadLength = static_cast<DWORD>(head.size());
  bool head_sent = head.empty();
  while (!head_sent || length > 0) {
    const auto want = static_cast<DWORD>(std::min(length, most_per_call));
    // The offset in the OVERLAPPED structure is not honoured for a file opened without
    // FILE_FLAG_OVERLAPPED: the file's own position is where the transfer starts.
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file.native_handle(), position, nullptr, FILE_BEGIN)) {
      co_return win::last_error();
    }
    auto [ec, sent] = co_await transmit_once(socket, file.native_handle(), offset, want,
                                             head_sent ? nullptr : &buffers);
    if (ec) co_return ec;
    const std::size_t head_part = head_sent ? 0 : head.size();
    head_sent = true;
    const std::uint64_t file_part = sent > head_part ? sent - head_part : 0;
    // A file that shrank since its size was taken ends before the promised length.
    if (file_part < want) co_return error_code(asio::error::eof);
    offset += file_part;
    length -= file_part;
  }
  co_return error_code{};
}

}  // namespace clipboard_host::platform
