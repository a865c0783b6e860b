#include "clipboard-host/recognition/completion_body.hpp"

#include <algorithm>
#include <cstring>

namespace clipboard_host::recognition {
namespace {

// The structure is fixed; only the three texts go through the JSON writer's escaping.
constexpr std::string_view open = R"({"model":)";
constexpr std::string_view settings =
    R"(,"stream":false,"temperature":0,"max_tokens":8192,"messages":[{"role":"user",)"
    R"("content":[{"type":"image_url","image_url":{"url":)";
constexpr std::string_view between = R"(}},{"type":"text","text":)";
constexpr std::string_view close = R"(}]}]})";

// Room for everything before the image: a checked model name needs no escapes.
constexpr std::size_t head_room = open.size() + max_model_bytes + 2 + settings.size();

}  // namespace

completion_body_builder::completion_body_builder(std::size_t expected_image_bytes)
    : expected_size_(head_room + expected_image_bytes + 2 + between.size() +
                     recognition_prompt.size() + close.size() + 2) {
  body_.assign(head_room, ' ');
}

std::size_t completion_body_builder::begin_image() {
  images_.push_back({body_.size(), 0});
  image_.emplace(body_);
  return images_.size() - 1;
}

void completion_body_builder::append_image(std::string_view piece) {
  // The room grows with what has arrived, doubling toward the announced size: a peer that
  // announces megabytes and sends nothing holds no more than twice what it sent.
  const std::size_t needed = body_.size() + piece.size();
  if (needed > body_.capacity()) {
    body_.reserve(std::max(needed, std::min(2 * body_.capacity(), expected_size_)));
  }
  image_->append(piece);
}

void completion_body_builder::end_image() {
  image_->finish();
  image_.reset();
  images_.back().end = body_.size();
}

std::string_view completion_body_builder::written_image(std::size_t index) const {
  const span& image = images_[index];
  return std::string_view(body_).substr(image.begin + 1, image.end - image.begin - 2);
}

completion_body completion_body_builder::finish(std::string_view model, std::size_t image) && {
  // Only a page that repeats the image key leaves more than one; the chosen one moves to the
  // front and the others go.
  const span chosen = images_[image];
  if (chosen.begin != head_room) {
    std::memmove(body_.data() + head_room, body_.data() + chosen.begin, chosen.end - chosen.begin);
  }
  body_.resize(head_room + (chosen.end - chosen.begin));
  body_.append(between);
  core::append_json_string(body_, recognition_prompt);
  body_.append(close);

  std::string head(open);
  core::append_json_string(head, model);
  head.append(settings);
  if (head.size() > head_room) {
    // Not for a checked model name; kept correct for any caller.
    body_.replace(0, head_room, head);
    return {std::move(body_), 0};
  }
  const std::size_t start = head_room - head.size();
  body_.replace(start, head.size(), head);
  return {std::move(body_), start};
}

std::string write_completion_body(std::string_view model, std::string_view image) {
  completion_body_builder builder(image.size());
  const std::size_t index = builder.begin_image();
  builder.append_image(image);
  builder.end_image();
  completion_body body = std::move(builder).finish(model, index);
  return std::string(body.text());
}

}  // namespace clipboard_host::recognition
