#include "clipboard-host/recognition/cloud_recognition_body.hpp"

#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/core/json_record_decoder.hpp"
#include "clipboard-host/recognition/cloud_recognition_errc.hpp"

#include <optional>
#include <string>
#include <utility>

namespace clipboard_host::recognition {
namespace {

// The image as the body brings it: its pieces go straight into the outgoing body, which keeps
// every image text until the record says which one counts.
struct streamed_image {
  completion_body_builder* body = nullptr;
  std::optional<std::size_t> index;
};

}  // namespace
}  // namespace clipboard_host::recognition

template <>
struct clipboard_host::core::json_leaf<clipboard_host::recognition::streamed_image> {
  using streamed_image = clipboard_host::recognition::streamed_image;
  static void on_text_part(streamed_image& out, std::string_view part, json_text_place place) {
    if (place.first) out.index = out.body->begin_image();
    out.body->append_image(part);
    if (place.last) out.body->end_image();
  }
  static streamed_image fresh(const streamed_image& current) { return {current.body, {}}; }
};

namespace clipboard_host::recognition {
namespace {

// The request record with the image left in the outgoing body.
using streamed_request = cloud_recognition_fields<streamed_image>;

}  // namespace

struct cloud_recognition_body_reader::impl {
  impl(std::size_t limit, std::size_t expected_bytes)
      : body(expected_bytes),
        record{{}, {}, {}, {&body, {}}},
        // Of repeated keys only the last counts, as when the body is read as a value.
        stream(cloud_recognition_request_json<streamed_image>(), &record,
               {.mode = core::decode_mode::last_key_counts, .limit = limit}) {}

  completion_body_builder body;
  streamed_request record;
  core::json_record_stream stream;
};

cloud_recognition_body_reader::cloud_recognition_body_reader(std::size_t limit,
                                                             std::size_t expected_bytes)
    : impl_(std::make_unique<impl>(limit, expected_bytes)) {}

cloud_recognition_body_reader::~cloud_recognition_body_reader() = default;

result<bool> cloud_recognition_body_reader::feed(std::string_view chunk) {
  auto fed = impl_->stream.feed(chunk);
  if (!fed)
    return result<bool>(boost::system::in_place_error, cloud_recognition_errc::invalid_body);
  return *fed;
}

result<prepared_request> cloud_recognition_body_reader::finish() {
  if (auto finished = impl_->stream.finish(); !finished)
    return cloud_recognition_errc::invalid_body;
  streamed_request& streamed = impl_->record;
  cloud_recognition_request record;
  record.Base = std::move(streamed.Base);
  record.Model = std::move(streamed.Model);
  record.Key = std::move(streamed.Key);
  const std::optional<std::size_t> image = streamed.Image.index;
  if (image) {
    // Points into the outgoing body, which lives until finish() below.
    record.Image.take_part(impl_->body.written_image(*image), {true, true, true});
  }
  auto checked = check_cloud_recognition_record(record);
  if (!checked) return checked.error();
  // The checks passed, so the image is there.
  return prepared_request{std::move(checked->endpoint), std::move(checked->key),
                          std::move(impl_->body).finish(checked->model, *image)};
}

}  // namespace clipboard_host::recognition
