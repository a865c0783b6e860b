// Sending an open file's bytes on a connection: on Linux by sendfile, without copying them
// through the program; on Windows through a buffer (see the Windows half for why).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/file.hpp>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "clipboard-host/core/result.hpp"

namespace clipboard_host::platform {

// Sends `head`, then `length` bytes of `file` from `offset`, on `socket`, in as few packets as
// the system allows. `head` must stay alive until the operation ends. Errors: the socket's or
// the file's; boost::asio::error::eof when the file ends early (it shrank since its size was
// taken); boost::asio::error::timed_out when the socket took nothing for `stall_limit` (a peer
// that stopped reading). After an error the connection cannot be used.
// Makes a write to a connection the peer has closed an error (EPIPE) on this thread rather than
// the signal that ends the process by default, whatever the process does with that signal: on
// Linux sendfile, unlike send, has no flag against it. For the threads that run transmit_file,
// once at their start; on Windows, which has no such signal, it does nothing.
void keep_broken_pipes_as_errors_on_this_thread();

boost::asio::awaitable<error_code> transmit_file(boost::asio::ip::tcp::socket& socket,
                                                 std::string_view head, boost::beast::file& file,
                                                 std::uint64_t offset, std::uint64_t length,
                                                 std::chrono::steady_clock::duration stall_limit);

}  // namespace clipboard_host::platform
