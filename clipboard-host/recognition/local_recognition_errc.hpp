// Failures of text recognition on this computer. The route turns each into its answer in one place.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::recognition {

enum class local_recognition_errc {
  // The body is not JSON with an "image" data URL of Base64 PNG or JPEG, or the
  // image's bytes are not a picture the decoder reads (a truncated file included).
  invalid_image = 1,
  // The image's header gives a width or height above max_local_image_side, or more pixels than
  // max_local_image_pixels.
  image_too_large,
  // No recognition engine (ONNX Runtime or its models) on this computer.
  unavailable,
  // Another recognition is running.
  busy,
  // The recognizer failed, passed its deadline, or was cancelled because the page went away.
  failed,
};

error_code make_error_code(local_recognition_errc e) noexcept;

}  // namespace clipboard_host::recognition

template <>
struct boost::system::is_error_code_enum<clipboard_host::recognition::local_recognition_errc>
    : std::true_type {};
