/*
 * Wraps recognised text in a JSON object with one member, as the body of a fresh response.
 */
#include "clipboard-host/recognition/text_answer.hpp"

#include "clipboard-host/core/json_write.hpp"

namespace clipboard_host::recognition {

server::response text_answer(std::string_view text) {
  // No status is set here, so the response's initial one is sent.
  server::response answer;
  answer.headers.set(boost::beast::http::field::content_type, "application/json; charset=utf-8");
  core::json_writer writer;
  writer.begin_object().key("text").string(text).end_object();
  answer.body = writer.take_answer();
  return answer;
}

}  // namespace clipboard_host::recognition
