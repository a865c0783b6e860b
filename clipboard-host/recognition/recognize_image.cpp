#include "clipboard-host/recognition/recognize_image.hpp"

#include "clipboard-host/recognition/cloud_call.hpp"
#include "clipboard-host/recognition/errc.hpp"
#include "clipboard-host/recognition/recognition_body.hpp"
#include "clipboard-host/recognition/text_answer.hpp"
#include "clipboard-host/server/blocking_executor.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace clipboard_host::recognition {
namespace {

namespace http = boost::beast::http;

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
boost::asio::awaitable<result<cloud_request>> prepare_cloud_request(server::request& req) {
  recognition_body_reader reader(max_request_bytes, announced_length(req));
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    auto got = co_await req.body->read_some(chunk);
    if (!got) co_return errc::invalid_body;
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

// Every failure of the route, in one place. None of the texts carries anything the page sent.
server::response refusal_for(const error_code& error) {
  if (error.category() == recognition_category()) {
    switch (static_cast<errc>(error.value())) {
      case errc::invalid_body:
      case errc::endpoint_refused:
      case errc::image_refused:
      case errc::model_refused:
      case errc::key_refused:
        return server::error_answer(http::status::bad_request, settings_invalid_text);
      case errc::cloud_refused:
        return server::error_answer(http::status::bad_gateway, refused_text);
      case errc::unreadable_answer:
      case errc::blank_answer:
        return server::error_answer(http::status::bad_gateway, no_text_text);
    }
  }
  // The client could not make a request of the endpoint.
  if (error == net::errc::invalid_request) {
    return server::error_answer(http::status::bad_request, interface_invalid_text);
  }
  // Transport failures, time-outs, cancellation, and a key the client refused to send.
  return server::error_answer(http::status::bad_gateway, unreachable_text);
}

}  // namespace

recognizeImage::recognizeImage(net::proxy_settings proxy, std::string ca_file)
    : client_(std::make_shared<const net::http_client>(
          cloud_client_options(std::move(proxy), std::move(ca_file)))) {}

boost::asio::awaitable<server::response> recognizeImage::operator()(server::request& req) const {
  auto call = co_await prepare_cloud_request(req);
  if (!call) co_return refusal_for(call.error());

  auto work = [this, call = std::move(*call), cancelled = req.cancelled] {
    return call_cloud(*client_, call, cancelled);
  };
  auto text = co_await server::run_blocking(*req.blocking, work);
  if (!text) co_return refusal_for(text.error());
  co_return text_answer(*text);
}

}  // namespace clipboard_host::recognition
