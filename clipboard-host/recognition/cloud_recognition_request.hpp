// What the page sends to have one image transcribed, and the checks it must pass before the
// API key goes anywhere.
#pragma once

#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/core/result.hpp"

#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// The request record, fields in the order of its JSON keys "base", "model", "key", "image",
// with the image read as `ImageText`: a json_text when the body is read as a value, or written
// straight into the outgoing body as it streams in (cloud_recognition_body.cpp).
template <class ImageText>
struct cloud_recognition_fields {
  std::string Base;
  std::string Model;
  std::string Key;
  ImageText Image;
};

// The image can be megabytes, so it is not copied out of the body it was decoded from: it
// points into that value (or that stream's builder) while it lives.
using cloud_recognition_request = cloud_recognition_fields<core::json_text>;

// The request's keys, the one table of them for every way the body is read.
template <class ImageText>
const core::json_record<cloud_recognition_fields<ImageText>>& cloud_recognition_request_json() {
  using fields = cloud_recognition_fields<ImageText>;
  static const core::json_record<fields> table{
      {"base", &fields::Base},
      {"model", &fields::Model},
      {"key", &fields::Key},
      {"image", &fields::Image},
  };
  return table;
}

// A request that passed every check, with the endpoint its base address stands for. The image
// is a view into the decoded body: valid while that value lives.
struct checked_request {
  std::string endpoint;
  std::string model;
  std::string key;
  std::string_view image;
};

inline constexpr std::size_t max_key_bytes = 512;

// The checks of a decoded record, in this order: the base address
// (cloud_recognition_errc::endpoint_refused), the image's data URL prefix
// (cloud_recognition_errc::image_refused), the model name (cloud_recognition_errc::model_refused),
// the key (cloud_recognition_errc::key_refused). Moves the model and the key out of `request`.
result<checked_request> check_cloud_recognition_record(cloud_recognition_request& request);

}  // namespace clipboard_host::recognition
