// What the page sends to have one image transcribed, and the checks it must pass before the
// API key goes anywhere.
#pragma once

#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/core/result.hpp"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// The request record, fields in the order of its JSON keys "base", "model", "key", "image". The
// image can be megabytes, so it is not copied out of the body it was decoded from: it points
// into that value (or that stream's builder) while it lives.
struct cloud_recognition_request {
  std::string Base;
  std::string Model;
  std::string Key;
  core::json_text Image;
};

// A request that passed every check, with the endpoint its base address stands for. The image
// is a view into the decoded body: valid while that value lives.
struct checked_request {
  std::string endpoint;
  std::string model;
  std::string key;
  std::string_view image;
};

inline constexpr std::size_t max_key_bytes = 512;

// Decodes the body's first JSON value and checks it, in this order: the record itself
// (cloud_recognition_errc::invalid_body), the base address
// (cloud_recognition_errc::endpoint_refused), the image's data URL prefix
// (cloud_recognition_errc::image_refused), the model name (cloud_recognition_errc::model_refused),
// the key (cloud_recognition_errc::key_refused).
result<checked_request> check_cloud_recognition_request(const boost::json::value& body);

// The same checks, from the base address on, of a record already decoded. Moves the model and
// the key out of `request`.
result<checked_request> check_cloud_recognition_record(cloud_recognition_request& request);

}  // namespace clipboard_host::recognition
