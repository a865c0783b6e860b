#include "clipboard-host/net/http_client.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace clipboard_host::net {
namespace {

class net_error_category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "clipboard_host.net"; }

  std::string message(int value) const override {
    switch (static_cast<errc>(value)) {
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
};

// An empty variable counts as unset, so that `HTTPS_PROXY=` cannot hide `https_proxy`.
std::string first_set(const environment_lookup& lookup, std::string_view preferred,
                      std::string_view fallback) {
  for (const std::string_view name : {preferred, fallback}) {
    auto value = lookup(name);
    if (value && !value->empty()) return std::move(*value);
  }
  return {};
}

}  // namespace

const boost::system::error_category& net_category() noexcept {
  static const net_error_category category;
  return category;
}

error_code make_error_code(errc e) noexcept { return {static_cast<int>(e), net_category()}; }

proxy_settings proxy_settings_from(const environment_lookup& lookup) {
  proxy_settings settings;
  settings.proxy = first_set(lookup, "HTTPS_PROXY", "https_proxy");
  if (!settings.proxy.empty() && settings.proxy.find("://") == std::string::npos) {
    settings.proxy.insert(0, "http://");
  }
  settings.no_proxy = first_set(lookup, "NO_PROXY", "no_proxy");
  return settings;
}

}  // namespace clipboard_host::net
