// The server's own shortages: what a request needs and the process cannot give it now. Every
// route's refusal table answers them alike (503), whatever its other rows say.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::server {

enum class resource_errc {
  // The blocking work runner is at its bound, or the system would not start another thread.
  out_of_threads = 1,
  // Waiting work threw on its thread: out of memory, or a thread a library could not make.
  work_threw,
  // The system would not start a single thread to serve connections on.
  no_server_thread,
};

error_code make_error_code(resource_errc e) noexcept;

}  // namespace clipboard_host::server

template <>
struct boost::system::is_error_code_enum<clipboard_host::server::resource_errc> : std::true_type {};
