/*
 * Pairs a local recognition failure's number with a shared error category, whose text for logs and
 * messages comes from a plain switch.
 */
#include "clipboard-host/recognition/local_recognition_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::recognition {
namespace {

std::string describe(local_recognition_errc e) {
  switch (e) {
    case local_recognition_errc::invalid_image:
      return "image invalid";
    case local_recognition_errc::image_too_large:
      return "image too large";
    case local_recognition_errc::unavailable:
      return "local recognizer unavailable";
    case local_recognition_errc::busy:
      return "local recognizer busy";
    case local_recognition_errc::failed:
      return "local recognition failed";
  }
  // Reached when the number matches no enumerator, such as 0, since an error code can carry any
  // int.
  return "unknown local recognition error";
}

}  // namespace

error_code make_error_code(local_recognition_errc e) noexcept {
  // Codes keep a pointer to their category, so it must outlive them.
  static const core::error_category<local_recognition_errc> category(
      "clipboard_host.local_recognition", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::recognition
