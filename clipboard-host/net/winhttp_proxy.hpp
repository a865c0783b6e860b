// Turns the client's proxy settings (curl-style proxy URL and NO_PROXY list) into what WinHTTP
// takes, so that both platforms pick the same route. Portable so that it is tested everywhere.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/net/http_client.hpp"

#include <string>
#include <string_view>

namespace clipboard_host::net {

struct winhttp_proxy_config {
  // "host:port" for WINHTTP_ACCESS_TYPE_NAMED_PROXY; empty means connect directly.
  std::string server;
  // Semicolon-separated bypass patterns; empty means none.
  std::string bypass;
  // Credentials from the proxy URL, percent-decoded; empty when it has none.
  std::string username;
  std::string password;
};

// Converts settings; http_call_errc::proxy_unusable when the proxy is not an http:// URL with a
// host (WinHTTP speaks only plain HTTP to a proxy).
result<winhttp_proxy_config> winhttp_proxy_from(const proxy_settings& settings);

// Converts a NO_PROXY list (comma or space separated; "*" for all; "host" covers its
// subdomains; a leading "." means subdomains only) into WinHTTP bypass patterns. Address
// ranges in CIDR form have no WinHTTP equivalent and are left out.
std::string winhttp_bypass_list(std::string_view no_proxy);

}  // namespace clipboard_host::net
