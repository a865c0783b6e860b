// Failures of outgoing HTTP calls that the transport itself does not name.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::net {

enum class http_call_errc {
  // Headers had arrived when the body failed (cut short, time-out, reset).
  body_incomplete = 1,
  // The request was cancelled before the exchange ended.
  cancelled,
  // A header value holds a control character; nothing was sent.
  header_value_refused,
  // The HTTP client could not be set up for this request (bad URL, method).
  invalid_request,
  // The proxy cannot be used by this HTTP client (a scheme it does not speak, a malformed URL,
  // credentials that are not UTF-8): nothing can be reached through it.
  proxy_unusable,
  // The answer's head arrived but is not valid HTTP (the loopback client's parser refused it).
  malformed_response,
  // This computer would not give the call a socket (out of descriptors or memory): nothing was
  // tried, and nothing about the other end is known.
  no_local_socket,
};

error_code make_error_code(http_call_errc e) noexcept;

}  // namespace clipboard_host::net

template <>
struct boost::system::is_error_code_enum<clipboard_host::net::http_call_errc> : std::true_type {};
