#include "clipboard-host/recognition/recognize_image.hpp"

#include "clipboard-host/recognition/cloud_call.hpp"
#include "clipboard-host/recognition/cloud_recognition_body.hpp"
#include "clipboard-host/recognition/cloud_recognition_errc.hpp"
#include "clipboard-host/recognition/text_answer.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace clipboard_host::recognition {
namespace {

namespace http = server::http;

constexpr std::string_view settings_invalid_text = "图片或云端配置无效";
constexpr std::string_view interface_invalid_text = "云端接口配置无效";
constexpr std::string_view unreachable_text = "无法连接云端识别，请检查网络";
constexpr std::string_view refused_text = "云端拒绝识别，请检查密钥、模型权限和额度";
constexpr std::string_view no_text_text = "云端没有返回可识别的文字";

// The body's announced length, to size the outgoing body; 0 when absent or beyond the limit.
std::size_t announced_length(const server::request& req) {
  const std::string_view text = req.header("Content-Length");
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return std::min(length, max_request_bytes);
}

// Reads and checks the page's request and builds the outgoing call while the body arrives:
// the image goes from each chunk straight into the outgoing body.
boost::asio::awaitable<result<cloud_request>> prepare_cloud_request(const server::request& req,
                                                                    server::request_body& body) {
  cloud_recognition_body_reader reader(max_request_bytes, announced_length(req));
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    auto got = co_await body.read_some(chunk);
    if (!got) co_return cloud_recognition_errc::invalid_body;
    if (*got == 0) break;
    auto done = reader.feed(std::string_view(chunk.data(), *got));
    if (!done) co_return done.error();
    if (*done) break;
  }
  auto prepared = reader.finish();
  if (!prepared) co_return prepared.error();
  co_return cloud_request{std::move(prepared->endpoint), std::move(prepared->key),
                          std::move(prepared->body)};
}

}  // namespace

const server::refusal_table& recognizeImage::refusals() {
  // None of the texts carries anything the page sent.
  static const server::refusal_table table{
      {
          {cloud_recognition_errc::invalid_body, http::status::bad_request, settings_invalid_text},
          {cloud_recognition_errc::endpoint_refused, http::status::bad_request,
           settings_invalid_text},
          {cloud_recognition_errc::image_refused, http::status::bad_request, settings_invalid_text},
          {cloud_recognition_errc::model_refused, http::status::bad_request, settings_invalid_text},
          {cloud_recognition_errc::key_refused, http::status::bad_request, settings_invalid_text},
          {cloud_recognition_errc::cloud_refused, http::status::bad_gateway, refused_text},
          {cloud_recognition_errc::unreadable_answer, http::status::bad_gateway, no_text_text},
          {cloud_recognition_errc::blank_answer, http::status::bad_gateway, no_text_text},
          // The HTTP client could not make a request of the endpoint.
          {net::http_call_errc::invalid_request, http::status::bad_request, interface_invalid_text},
          // A shortage on this computer, not the cloud's fault: the page may try again.
          {net::http_call_errc::no_local_socket, http::status::service_unavailable,
           server::service_unavailable_text},
      },
      // The call's own failures are open-ended (transport failures of every kind, time-outs,
      // cancellation, a key the HTTP client refused to send): all of them mean the cloud could not
      // be reached.
      {http::status::bad_gateway, unreachable_text}};
  return table;
}

recognizeImage::recognizeImage(net::proxy_settings proxy, std::string ca_file)
    : client_(std::make_shared<const net::http_client>(
          cloud_client_options(std::move(proxy), std::move(ca_file)))) {}

boost::asio::awaitable<server::response> recognizeImage::operator()(
    const server::request& req, server::request_body& body) const {
  auto text = co_await transcribe(req, body);
  if (!text) co_return refusals().answer(text.error());
  co_return text_answer(*text);
}

boost::asio::awaitable<result<std::string>> recognizeImage::transcribe(
    const server::request& req, server::request_body& body) const {
  auto call = co_await prepare_cloud_request(req, body);
  if (!call) co_return call.error();

  auto work = [this, call = std::move(*call), &cancelled = body.cancelled()] {
    return call_cloud(*client_, call, cancelled);
  };
  co_return co_await server::run_blocking(body, work);
}

}  // namespace clipboard_host::recognition
