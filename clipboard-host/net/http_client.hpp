// Outgoing HTTP(S) calls through proxies and TLS: the cloud call. libcurl on Linux (loaded on
// the first call), WinHTTP on Windows. Plain-HTTP calls to loopback (the launcher's local
// client, the feed call) take loopback_client, with the same request and handler types.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/net/http_call_errc.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipboard_host::net {

struct proxy_settings {
  // Proxy URL; empty means connect directly.
  std::string proxy;
  // Comma-separated hosts that bypass the proxy, as in NO_PROXY.
  std::string no_proxy;
};

// Looks up one environment variable: its value as UTF-8, or nothing when it is unset.
using environment_lookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy from HTTPS_PROXY (else https_proxy) and NO_PROXY (else no_proxy) as `lookup` finds
// them; an empty variable counts as unset, and a proxy without a scheme means http://.
proxy_settings proxy_settings_from(const environment_lookup& lookup);

struct client_options {
  // Overall limit per call: connection, headers and body together.
  std::chrono::milliseconds timeout{2000};
  // Limit for the TCP connection and TLS handshake; zero means only the overall limit applies.
  std::chrono::milliseconds connect_timeout{0};
  proxy_settings proxy;
  // PEM bundle of trusted roots; empty means the system's trust store. Only the libcurl build
  // can honour a bundle; the WinHTTP build refuses calls that set one
  // (http_call_errc::invalid_request).
  std::string ca_file;
};

using header_list = std::vector<std::pair<std::string, std::string>>;

struct outgoing_request {
  std::string method = "GET";
  std::string url;
  header_list headers;
  std::string_view body;
};

// Receives the answer as it arrives. Returning false from either callback ends the exchange
// early (the rest of the body is not read), which is not an error.
struct response_handler {
  std::function<bool(unsigned status)> on_headers = [](unsigned) { return true; };
  std::function<bool(std::string_view chunk)> on_body = [](std::string_view) { return true; };
};

// One client: shares its connection cache between calls; safe to use from several threads.
// Redirects are never followed: a 3xx is the answer.
class http_client {
 public:
  explicit http_client(client_options options);
  ~http_client();
  http_client(const http_client&) = delete;
  http_client& operator=(const http_client&) = delete;

  // Performs one exchange and returns the answer's status. Errors: the transport's own code
  // when it failed before the headers (refused, time-out, TLS), http_call_errc::body_incomplete
  // after them, http_call_errc::cancelled, http_call_errc::header_value_refused,
  // http_call_errc::invalid_request (not an absolute http(s) URL with a host, a method or header
  // name that is not a token), http_call_errc::proxy_unusable (WinHTTP only). Nothing is sent when
  // the request is refused. Handlers must not throw; an exception from one ends the exchange and is
  // rethrown here once every resource is released.
  result<unsigned> perform(const outgoing_request& request, const response_handler& handler,
                           const core::cancel_token& cancelled = {}) const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace clipboard_host::net
