#include "clipboard-host/recognition/cloud_call.hpp"

#include "clipboard-host/recognition/cloud_recognition_errc.hpp"
#include "clipboard-host/recognition/completion_answer.hpp"

#include <utility>

namespace clipboard_host::recognition {

net::client_options cloud_client_options(net::proxy_settings proxy, std::string ca_file) {
  net::client_options options;
  options.timeout = cloud_call_timeout;
  options.connect_timeout = cloud_connect_timeout;
  options.proxy = std::move(proxy);
  options.ca_file = std::move(ca_file);
  return options;
}

result<std::string> call_cloud(const net::http_client& client, const cloud_request& request,
                               const core::cancel_token& cancelled) {
  net::outgoing_request outgoing;
  outgoing.method = "POST";
  outgoing.url = request.endpoint;
  outgoing.headers = {{"Authorization", "Bearer " + request.key},
                      {"Content-Type", "application/json"}};
  outgoing.body = request.body.text();

  completion_answer_reader answer;
  net::response_handler handler;
  // A refusal's body is of no use, so the exchange ends at its headers.
  handler.on_headers = [](unsigned status) { return status == 200; };
  handler.on_body = [&answer](std::string_view chunk) { return answer.feed(chunk); };

  const auto status = client.perform(outgoing, handler, cancelled);
  if (!status) {
    // Only a 200 reads its body, so a body that broke off is an unreadable answer.
    if (status.error() == net::http_call_errc::body_incomplete)
      return cloud_recognition_errc::unreadable_answer;
    return status.error();
  }
  if (*status != 200) return cloud_recognition_errc::cloud_refused;
  return answer.text();
}

}  // namespace clipboard_host::recognition
