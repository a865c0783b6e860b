#include "clipboard-host/net/curl_error.hpp"

#include "clipboard-host/net/curl_library.hpp"

#include <string>

namespace clipboard_host::net {
namespace {

class curl_error_category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "curl"; }

  // A curl code only arises once a call asked for curl, so this loads nothing new in practice.
  std::string message(int value) const override {
    if (const auto curl = load_curl()) return (*curl)->easy_strerror(static_cast<CURLcode>(value));
    if (value == CURLE_FAILED_INIT) return "libcurl could not be loaded";
    return "curl error " + std::to_string(value);
  }
};

}  // namespace

const boost::system::error_category& curl_category() noexcept {
  static const curl_error_category category;
  return category;
}

error_code make_curl_error(int code) noexcept { return {code, curl_category()}; }

}  // namespace clipboard_host::net
