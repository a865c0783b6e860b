#include "clipboard-host/recognition/errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::recognition {
namespace {

std::string describe(errc e) {
  switch (e) {
    case errc::invalid_body:
      return "request body is not a recognition request";
    case errc::endpoint_refused:
      return "base address is not an allowed endpoint";
    case errc::image_refused:
      return "image is not a png or jpeg data url";
    case errc::model_refused:
      return "model name refused";
    case errc::key_refused:
      return "api key refused";
    case errc::cloud_refused:
      return "cloud refused the request";
    case errc::unreadable_answer:
      return "cloud answer unreadable";
    case errc::blank_answer:
      return "cloud answer holds no text";
  }
  return "unknown recognition error";
}

}  // namespace

error_code make_error_code(errc e) noexcept {
  static const core::error_category<errc> category("clipboard_host.recognition", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::recognition
