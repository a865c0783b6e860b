/*
 * Handles a local recognition request in two layers: transcribe yields either text or an error
 * code, and the call operator turns that into the JSON answer or a plain refusal. Reading and
 * decoding come before the gate, and the recognizer runs through the request's blocking executor
 * while the coroutine waits.
 */
#include "clipboard-host/recognition/recognize_locally.hpp"

#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/local_recognition_request.hpp"
#include "clipboard-host/recognition/recognize_image.hpp"
#include "clipboard-host/recognition/text_answer.hpp"
#include "clipboard-host/server/blocking_executor.hpp"
#include "clipboard-host/server/json_body.hpp"

#include <utility>

namespace clipboard_host::recognition {
namespace {

namespace http = boost::beast::http;

// Every failure of the route and its answer.
server::response refusal_for(const error_code& error) {
  if (error == local_errc::invalid_image) {
    return server::error_answer(http::status::bad_request, "图片无效");
  }
  if (error == local_errc::image_too_large) {
    return server::error_answer(http::status::bad_request, "图片太大");
  }
  if (error == local_errc::unavailable) {
    return server::error_answer(http::status::service_unavailable, "本机文字识别不可用");
  }
  if (error == local_errc::busy) {
    return server::error_answer(http::status::service_unavailable, "本机文字识别正忙");
  }
  // Takes local_errc::failed as well as every code not tested above, so a new code is answered
  // with 502 until it has a branch.
  return server::error_answer(http::status::bad_gateway, "本机文字识别失败");
}

}  // namespace

// The gate is created here and shared by copies of this object; separately constructed handlers do
// not limit each other.
recognizeLocally::recognizeLocally(std::shared_ptr<local_recognizer> recognizer)
    : recognizer_(std::move(recognizer)), gate_(std::make_shared<core::single_slot_gate>()) {}

boost::asio::awaitable<server::response> recognizeLocally::operator()(server::request& req) const {
  auto text = co_await transcribe(req);
  if (!text) co_return refusal_for(text.error());
  co_return text_answer(*text);
}

boost::asio::awaitable<result<std::string>> recognizeLocally::transcribe(
    server::request& req) const {
  std::string image;
  {
    // The parsed body goes before the recognition, so that only the image's bytes stay.
    const auto body = co_await server::read_json_body(req, max_request_bytes);
    if (!body) co_return local_errc::invalid_image;
    auto decoded = decode_local_image(*body);
    // Unlike the read error, which is replaced, the decoder's code passes through unchanged and
    // picks the answer in refusal_for.
    if (!decoded) co_return decoded.error();
    image = std::move(*decoded);
  }
  // Held until this coroutine ends, on every path.
  const auto slot = gate_->try_take();
  if (!slot) co_return local_errc::busy;

  // The cancel token is copied into the closure, but the image is only referenced and must not
  // change before the await below ends.
  auto work = [this, &image, cancelled = req.cancelled] {
    return recognizer_->recognize(image, cancelled);
  };
  // req.blocking has to be set before the handler is called, since it is dereferenced here.
  co_return co_await server::run_blocking(*req.blocking, work);
}

}  // namespace clipboard_host::recognition
