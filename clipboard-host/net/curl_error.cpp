#include "clipboard-host/net/curl_error.hpp"

#include <curl/curl.h>

#include <string>

namespace clipboard_host::net {
namespace {

class curl_error_category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "curl"; }

  std::string message(int value) const override {
    return curl_easy_strerror(static_cast<CURLcode>(value));
  }
};

}  // namespace

const boost::system::error_category& curl_category() noexcept {
  static const curl_error_category category;
  return category;
}

error_code make_curl_error(int code) noexcept { return {code, curl_category()}; }

}  // namespace clipboard_host::net
