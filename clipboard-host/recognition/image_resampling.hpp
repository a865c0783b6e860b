// Resizing parts of a screenshot for the recognition models: averaging when reducing, so that thin
// strokes are not skipped, and bilinear when enlarging.
#pragma once

#include "clipboard-host/platform/image_decoding.hpp"

#include <cstdint>
#include <vector>

namespace clipboard_host::recognition {

// A rectangle of pixels; right and bottom are one past the last column and row.
struct pixel_box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const pixel_box&) const = default;
};

// The part `from` of `image` (inside it, not empty) at `width` x `height`, as 8-bit RGB rows.
std::vector<std::uint8_t> resample(const platform::rgb_image& image, const pixel_box& from,
                                   int width, int height);

}  // namespace clipboard_host::recognition
