// Errors of cloud text recognition: refused settings and the cloud's unusable answers.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::recognition {

enum class cloud_recognition_errc {
  // The body's first JSON value is missing, not JSON, too large or of the wrong shape.
  invalid_body = 1,
  // The base address is not one of the allowed cloud endpoints.
  endpoint_refused,
  // The image is not a PNG or JPEG data URL.
  image_refused,
  // The model name does not match the model pattern.
  model_refused,
  // The API key is empty, too long, or holds white space that cannot be a key.
  key_refused,
  // The cloud answered a status other than 200.
  cloud_refused,
  // The cloud's answer is not a readable completion within the size limit.
  unreadable_answer,
  // The cloud's answer has no choice, or the first choice's text is blank.
  blank_answer,
};

error_code make_error_code(cloud_recognition_errc e) noexcept;

}  // namespace clipboard_host::recognition

template <>
struct boost::system::is_error_code_enum<clipboard_host::recognition::cloud_recognition_errc>
    : std::true_type {};
