/*
 * Turns cloud recognition error values into error codes with fixed English texts. make_error_code
 * joins a value's number to one shared category object, which is handed describe as the source of
 * its texts.
 */
#include "clipboard-host/recognition/cloud_recognition_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::recognition {
namespace {

std::string describe(cloud_recognition_errc e) {
  switch (e) {
    case cloud_recognition_errc::invalid_body:
      return "request body is not a recognition request";
    case cloud_recognition_errc::endpoint_refused:
      return "base address is not an allowed endpoint";
    case cloud_recognition_errc::image_refused:
      return "image is not a png or jpeg data url";
    case cloud_recognition_errc::model_refused:
      return "model name refused";
    case cloud_recognition_errc::key_refused:
      return "api key refused";
    case cloud_recognition_errc::cloud_refused:
      return "cloud refused the request";
    case cloud_recognition_errc::unreadable_answer:
      return "cloud answer unreadable";
    case cloud_recognition_errc::blank_answer:
      return "cloud answer holds no text";
  }
  // Reached only by a number outside the enum: the switch names all eight values and has no
  // default.
  return "unknown cloud recognition error";
}

}  // namespace

error_code make_error_code(cloud_recognition_errc e) noexcept {
  // Built on the first call and kept until the program ends, because the returned error codes
  // refer to the category instead of copying it.
  static const core::error_category<cloud_recognition_errc> category(
      "clipboard_host.cloud_recognition", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::recognition
