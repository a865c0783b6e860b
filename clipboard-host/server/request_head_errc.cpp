#include "clipboard-host/server/errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::server {
namespace {

std::string describe(errc e) {
  switch (e) {
    case errc::host_missing_or_repeated:
      return "host header missing or repeated";
    case errc::unsupported_transfer_encoding:
      return "unsupported transfer encoding";
  }
  return "unknown request error";
}

}  // namespace

error_code make_error_code(errc e) noexcept {
  static const core::error_category<errc> category("clipboard_host.server", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::server
