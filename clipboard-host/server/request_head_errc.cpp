/*
 * Connects request_head_errc to the error_code system by pairing each value with a category that
 * supplies its text.
 */
#include "clipboard-host/server/request_head_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::server {
namespace {

std::string describe(request_head_errc e) {
  switch (e) {
    case request_head_errc::host_missing_or_repeated:
      return "host header missing or repeated";
    case request_head_errc::unsupported_transfer_encoding:
      return "unsupported transfer encoding";
  }
  // Reached only by a number that is not an enumerator.
  return "unknown request head error";
}

}  // namespace

error_code make_error_code(request_head_errc e) noexcept {
  // An error_code refers to its category without owning it, so the category must be static.
  static const core::error_category<request_head_errc> category("clipboard_host.request_head",
                                                                describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::server
