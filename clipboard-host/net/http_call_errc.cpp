/*
 * Turns this module's HTTP call failures into error codes whose category takes its message texts
 * from one switch over the enumerators.
 */
#include "clipboard-host/net/http_call_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::net {
namespace {

std::string describe(http_call_errc e) {
  switch (e) {
    case http_call_errc::body_incomplete:
      return "response body incomplete";
    case http_call_errc::cancelled:
      return "request cancelled";
    case http_call_errc::header_value_refused:
      return "header value holds a control character";
    case http_call_errc::invalid_request:
      return "invalid request";
    case http_call_errc::proxy_unusable:
      return "the proxy cannot be used";
    case http_call_errc::malformed_response:
      return "malformed response";
    case http_call_errc::no_local_socket:
      return "no socket to be had on this computer";
  }
  // Reached only by a value that matches no enumerator, such as a cast 0, since the codes start at
  // 1.
  return "unknown http call error";
}

}  // namespace

error_code make_error_code(http_call_errc e) noexcept {
  // An error code keeps a pointer to its category, not a copy, so the category must outlive the
  // call; being static, one object serves every code made here.
  static const core::error_category<http_call_errc> category("clipboard_host.http_call", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::net
