// Lets failed expectations on a decoded picture or its header say what was there.
#pragma once

#include "clipboard-host/platform/image_decoding.hpp"

#include <ostream>

namespace clipboard_host::platform {

inline std::ostream& operator<<(std::ostream& out, const image_header& header) {
  return out << (header.format == image_format::png ? "PNG " : "JPEG ") << header.width << " x "
             << header.height;
}

inline std::ostream& operator<<(std::ostream& out, const rgb_image& image) {
  return out << "RGB " << image.width << " x " << image.height;
}

}  // namespace clipboard_host::platform
