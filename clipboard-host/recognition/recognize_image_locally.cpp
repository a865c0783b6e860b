#include "clipboard-host/recognition/recognize_image_locally.hpp"

#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/local_recognition_request.hpp"
#include "clipboard-host/recognition/recognize_image.hpp"
#include "clipboard-host/recognition/text_answer.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/json_body.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <utility>

namespace clipboard_host::recognition {
namespace {

namespace http = server::http;

}  // namespace

const server::refusal_table& recognizeImageLocally::refusals() {
  // Built on the first call and returned by reference afterwards. Codes outside the list fall to
  // the last entry, server::unexpected_failure.
  static const server::refusal_table table{
      {
          {local_recognition_errc::invalid_image, http::status::bad_request, "图片无效"},
          {local_recognition_errc::image_too_large, http::status::bad_request, "图片太大"},
          {local_recognition_errc::unavailable, http::status::service_unavailable,
           "本机文字识别不可用"},
          {local_recognition_errc::busy, http::status::service_unavailable, "本机文字识别正忙"},
          {local_recognition_errc::failed, http::status::bad_gateway, "本机文字识别失败"},
      },
      server::unexpected_failure};
  return table;
}

recognizeImageLocally::recognizeImageLocally(std::shared_ptr<local_recognizer> recognizer)
    : recognizer_(std::move(recognizer)), one_at_a_time_(std::make_shared<core::single_slot>()) {}

boost::asio::awaitable<server::response> recognizeImageLocally::operator()(
    const server::request&, server::request_body& body) const {
  auto text = co_await transcribe(body);
  if (!text) co_return refusals().answer(text.error());
  co_return text_answer(*text);
}

boost::asio::awaitable<result<std::string>> recognizeImageLocally::transcribe(
    server::request_body& body) const {
  // Taken before a byte of the body is read, and held until this coroutine ends, on every path:
  // uploads that could not run anyway are refused at once, and hold no memory while they last.
  const auto slot = one_at_a_time_->try_take();
  if (!slot) co_return local_recognition_errc::busy;
  std::string image;
  {
    // The parsed body goes before the recognition, so that only the image's bytes stay.
    const auto value = co_await server::read_json_body(body, max_request_bytes);
    if (!value) co_return local_recognition_errc::invalid_image;
    auto decoded = decode_local_recognition_request(*value);
    if (!decoded) co_return decoded.error();
    image = std::move(*decoded);
  }

  auto work = [this, &image, &cancelled = body.cancelled()] {
    return recognizer_->recognize(image, cancelled);
  };
  co_return co_await server::run_blocking(body, work);
}

}  // namespace clipboard_host::recognition
