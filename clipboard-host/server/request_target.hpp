// Reads a request target: the decoded path that routes see, and the authority of an
// absolute-form target, which stands in for the Host header.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::server {

struct request_target {
  // The path after percent-decoding ("%2F" becomes "/"), never cleaned of "." or "//".
  std::string path;
  // The query after the first "?", checked but still percent-encoded; empty without one.
  std::string query;
  // Set for an absolute-form target ("http://host:port/path").
  std::optional<std::string> authority;
};

// Fails for anything but origin form or absolute form, and for an invalid percent-escape.
result<request_target> parse_request_target(std::string_view target);

}  // namespace clipboard_host::server
