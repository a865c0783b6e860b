#include "clipboard-host/core/error_category.hpp"
#include "clipboard-host/platform/image_decoding.hpp"

#include <string>

namespace clipboard_host::platform {
namespace {

std::string describe(image_errc e) {
  switch (e) {
    case image_errc::unsupported_format:
      return "image neither png nor jpeg";
    case image_errc::malformed:
      return "image data unreadable";
    case image_errc::stopped:
      return "image decoding stopped";
  }
  return "unknown image error";
}

}  // namespace

error_code make_error_code(image_errc e) noexcept {
  // An error_code only points to its category, so this one is static and outlives the call.
  static const core::error_category<image_errc> category("clipboard_host.image", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::platform
