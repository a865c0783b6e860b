// Flaws of a request head that the server refuses before any handler, beside those that Beast's
// parser reports itself.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::server {

enum class request_head_errc {
  // An HTTP/1.1 request without a Host header, or any request with several.
  host_missing_or_repeated = 1,
  // A Transfer-Encoding other than chunked alone.
  unsupported_transfer_encoding,
};

error_code make_error_code(request_head_errc e) noexcept;

}  // namespace clipboard_host::server

template <>
struct boost::system::is_error_code_enum<clipboard_host::server::request_head_errc>
    : std::true_type {};
