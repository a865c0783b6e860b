// Checks an outgoing request before any byte of it leaves the process, so that both platform
// clients refuse the same requests with the same errors.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/net/http_client.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace clipboard_host::net {

// The parts of an absolute http(s) URL that a client needs to open a connection.
struct request_target {
  bool https = false;
  // Host as written in the URL (an IPv6 literal keeps its brackets).
  std::string host;
  std::uint16_t port = 0;
  // Path and query, at least "/".
  std::string path_and_query;
};

// Parses an absolute http or https URL with a host; http_call_errc::invalid_request otherwise.
result<request_target> parse_request_target(std::string_view url);

// True when the header value has no byte below 0x20 other than tab, and no 0x7f.
bool header_value_allowed(std::string_view value) noexcept;

// Checks method, header names and header values. Errors: http_call_errc::invalid_request for a
// method or header name that is not an HTTP token, http_call_errc::header_value_refused for a
// refused value.
result<void> check_request(const outgoing_request& request);

}  // namespace clipboard_host::net
