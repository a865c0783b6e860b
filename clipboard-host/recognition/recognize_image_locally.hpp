// `recognizeImageLocally`, the route P + "ocr-local": transcribes the page's screenshot on this
// computer, with no key and nothing sent away, one recognition at a time.
#pragma once

#include "clipboard-host/core/single_slot.hpp"
#include "clipboard-host/recognition/local_recognizer.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace clipboard_host::recognition {

class recognizeImageLocally {
 public:
  // Copies share the recognizer and the one recognition slot.
  explicit recognizeImageLocally(std::shared_ptr<local_recognizer> recognizer);

  // Answers 200 "application/json; charset=utf-8" with {"text": ...} and a newline, or a
  // plain-text refusal: 400 "图片无效" or "图片太大", 503 "本机文字识别不可用" or
  // "本机文字识别正忙", 502 "本机文字识别失败". The recognition stops when the page drops the
  // request.
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

  // Every failure of the route and its answer.
  static const server::refusal_table& refusals();

 private:
  boost::asio::awaitable<result<std::string>> transcribe(server::request_body& body) const;

  std::shared_ptr<local_recognizer> recognizer_;
  std::shared_ptr<core::single_slot> one_at_a_time_;
};

}  // namespace clipboard_host::recognition
