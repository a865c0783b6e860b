/*
 * Builds the proxy settings from a caller-supplied lookup, trying each upper-case variable name
 * before its lower-case twin.
 */
#include "clipboard-host/net/http_client.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace clipboard_host::net {
namespace {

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
