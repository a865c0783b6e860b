#include "clipboard-host/net/errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::net {
namespace {

std::string describe(errc e) {
  switch (e) {
    case errc::body_incomplete:
      return "response body incomplete";
    case errc::cancelled:
      return "request cancelled";
    case errc::header_value_refused:
      return "header value holds a control character";
    case errc::invalid_request:
      return "invalid request";
    case errc::proxy_unusable:
      return "the proxy cannot be used";
    case errc::malformed_response:
      return "malformed response";
  }
  return "unknown net error";
}

}  // namespace

error_code make_error_code(errc e) noexcept {
  static const core::error_category<errc> category("clipboard_host.net", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::net
