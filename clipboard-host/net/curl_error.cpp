#include "clipboard-host/net/curl_error.hpp"

#include "clipboard-host/core/error_category.hpp"
#include "clipboard-host/net/curl_library.hpp"

#include <string>

namespace clipboard_host::net {
namespace {

// A curl code only arises once a call asked for curl, so this loads nothing new in practice.
std::string describe(int code) {
  if (const auto curl = load_curl()) return (*curl)->easy_strerror(static_cast<CURLcode>(code));
  if (code == CURLE_FAILED_INIT) return "libcurl could not be loaded";
  return "curl error " + std::to_string(code);
}

}  // namespace

error_code make_curl_error(int code) noexcept {
  static const core::error_category<int> category("curl", describe);
  return {code, category};
}

}  // namespace clipboard_host::net
