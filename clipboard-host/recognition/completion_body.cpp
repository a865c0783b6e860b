#include "clipboard-host/recognition/completion_body.hpp"

#include "clipboard-host/core/json_write.hpp"

namespace clipboard_host::recognition {

std::string write_completion_body(std::string_view model, std::string_view image) {
  // The structure is fixed; only the three texts go through the JSON writer's escaping.
  constexpr std::string_view open = R"({"model":)";
  constexpr std::string_view settings =
      R"(,"stream":false,"temperature":0,"max_tokens":8192,"messages":[{"role":"user",)"
      R"("content":[{"type":"image_url","image_url":{"url":)";
  constexpr std::string_view between = R"(}},{"type":"text","text":)";
  constexpr std::string_view close = R"(}]}]})";

  std::string body;
  // A data URL needs no escapes, so this is the final size and the buffer never moves.
  body.reserve(open.size() + model.size() + settings.size() + image.size() + between.size() +
               recognition_prompt.size() + close.size() + 6);
  body.append(open);
  core::append_json_string(body, model);
  body.append(settings);
  core::append_json_string(body, image);
  body.append(between);
  core::append_json_string(body, recognition_prompt);
  body.append(close);
  return body;
}

}  // namespace clipboard_host::recognition
