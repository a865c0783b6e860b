// `recognizeImage`, the route P + "ocr": validates the page's image and cloud settings, relays one
// chat-completions call to the allowed endpoint and answers with the transcribed text.
#pragma once

#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace clipboard_host::recognition {

// The request body (an image as a data URL and the settings) is read up to this size.
inline constexpr std::size_t max_request_bytes = 8 * 1024 * 1024;

class recognizeImage {
 public:
  // One HTTP client for every call, so that connections to the cloud are reused. `proxy` is read
  // once by the caller (net::proxy_settings_from()); `ca_file` names the trusted
  // roots, empty for the system's trust store.
  explicit recognizeImage(net::proxy_settings proxy, std::string ca_file = {});

  // Answers 200 with {"text": ...}, or a plain-text refusal: 400 for refused settings or an
  // endpoint the HTTP client cannot call, 502 when the cloud cannot be reached, refuses, or
  // returns no text.
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

  // Every failure of the route and its answer.
  static const server::refusal_table& refusals();

 private:
  boost::asio::awaitable<result<std::string>> transcribe(const server::request& req,
                                                         server::request_body& body) const;

  std::shared_ptr<const net::http_client> client_;
};

}  // namespace clipboard_host::recognition
