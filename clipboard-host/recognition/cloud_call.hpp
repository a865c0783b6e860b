// The one outgoing call of a recognition: the chat-completions POST to an allowed endpoint and
// the reading of its answer.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/recognition/completion_body.hpp"

#include <chrono>
#include <string>

namespace clipboard_host::recognition {

inline constexpr std::chrono::seconds cloud_call_timeout{60};
inline constexpr std::chrono::seconds cloud_connect_timeout{10};

// The HTTP client settings of the cloud call: 60 s overall, 10 s for the connection and TLS
// handshake, the given proxy, and `ca_file` as the only trusted roots (empty: the system's).
net::client_options cloud_client_options(net::proxy_settings proxy, std::string ca_file);

struct cloud_request {
  std::string endpoint;
  std::string key;
  completion_body body;
};

// Posts the body with "Authorization: Bearer <key>" and returns the first choice's text.
// Errors: the HTTP client's (transport failures, net::http_call_errc::cancelled,
// header_value_refused, invalid_request), cloud_recognition_errc::cloud_refused for a status other
// than 200 (its body unread), and completion_answer_reader's errors; an answer cut short counts as
// unreadable.
result<std::string> call_cloud(const net::http_client& client, const cloud_request& request,
                               const core::cancel_token& cancelled);

}  // namespace clipboard_host::recognition
