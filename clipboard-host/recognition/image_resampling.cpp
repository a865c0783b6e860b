/*
 * Resizes a box of an RGB image by one of two methods, chosen in resample from the sizes alone.
 * Both fill the output from the top row down through one advancing pointer, three bytes per pixel
 * without row padding. The box must lie inside the image, and width and height must be positive
 * because both methods divide by them.
 */
#include "clipboard-host/recognition/image_resampling.hpp"

#include <algorithm>
#include <cmath>

namespace clipboard_host::recognition {
namespace {

std::vector<std::uint8_t> reduce_by_averaging(const platform::rgb_image& image,
                                              const pixel_box& from, int width, int height) {
  // The cast comes first so that the whole product is computed as size_t and not as int.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
  const double step_x = static_cast<double>(from.width()) / width;
  const double step_y = static_cast<double>(from.height()) / height;
  // Rows are stepped by the full image's width, not the box's; the box only shifts where reading
  // starts.
  const std::size_t stride = std::size_t{image.width} * 3;
  // The source columns of each output column, computed once.
  std::vector<int> column_start(width + 1);
  for (int x = 0; x <= width; ++x) {
    // Neighbouring columns share an edge, so no source column is skipped or counted twice.
    // Reducing 10 columns to 4 gives a step of 2.5 and edges 0, 3, 5, 8, 10: blocks of 3, 2, 3 and
    // 2 columns.
    column_start[x] = from.left + std::min(from.width(), static_cast<int>(std::lround(x * step_x)));
  }
  std::uint8_t* target = out.data();
  for (int y = 0; y < height; ++y) {
    const int y0 = from.top + static_cast<int>(std::lround(y * step_y));
    // At least one row is taken, which keeps count below from being zero.
    const int y1 = std::max(y0 + 1, from.top + static_cast<int>(std::lround((y + 1) * step_y)));
    for (int x = 0; x < width; ++x) {
      const int x0 = column_start[x];
      const int x1 = std::max(x0 + 1, column_start[x + 1]);
      unsigned sum[3] = {0, 0, 0};
      for (int sy = y0; sy < std::min(y1, from.bottom); ++sy) {
        const std::uint8_t* row = image.pixels.data() + sy * stride;
        for (int sx = x0; sx < std::min(x1, from.right); ++sx) {
          sum[0] += row[sx * 3];
          sum[1] += row[sx * 3 + 1];
          sum[2] += row[sx * 3 + 2];
        }
      }
      // Uses the same clipped bounds as the loops above, so it equals the number of pixels summed.
      const unsigned count =
          static_cast<unsigned>((std::min(y1, from.bottom) - y0) * (std::min(x1, from.right) - x0));
      // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2,
      // not 1.
      for (int c = 0; c < 3; ++c)
        *target++ = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return out;
}

std::vector<std::uint8_t> interpolate_bilinear(const platform::rgb_image& image,
                                               const pixel_box& from, int width, int height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
  const double step_x = static_cast<double>(from.width()) / width;
  const double step_y = static_cast<double>(from.height()) / height;
  const std::size_t stride = std::size_t{image.width} * 3;
  std::uint8_t* target = out.data();
  for (int y = 0; y < height; ++y) {
    // Pixel centres line up: output centre y + 0.5 falls on source (y + 0.5) * step - 0.5.
    const double sy = std::clamp((y + 0.5) * step_y - 0.5, 0.0, from.height() - 1.0);
    // Truncation rounds down here because sy is never negative. Enlarging 2 rows to 4 gives sy 0,
    // 0.25, 0.75 and 1 after clamping.
    const int y0 = static_cast<int>(sy);
    // On the box's last row both rows are the same, so nothing below the box is read.
    const int y1 = std::min(y0 + 1, from.height() - 1);
    const double fy = sy - y0;
    const std::uint8_t* row0 = image.pixels.data() + (from.top + y0) * stride;
    const std::uint8_t* row1 = image.pixels.data() + (from.top + y1) * stride;
    for (int x = 0; x < width; ++x) {
      const double sx = std::clamp((x + 0.5) * step_x - 0.5, 0.0, from.width() - 1.0);
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, from.width() - 1);
      const double fx = sx - x0;
      const std::size_t a = static_cast<std::size_t>(from.left + x0) * 3;
      const std::size_t b = static_cast<std::size_t>(from.left + x1) * 3;
      for (int c = 0; c < 3; ++c) {
        // The bytes are promoted to int before subtracting, so a darker right neighbour gives a
        // negative difference.
        const double top = row0[a + c] + (row0[b + c] - row0[a + c]) * fx;
        const double bottom = row1[a + c] + (row1[b + c] - row1[a + c]) * fx;
        *target++ = static_cast<std::uint8_t>(std::lround(top + (bottom - top) * fy));
      }
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> resample(const platform::rgb_image& image, const pixel_box& from,
                                   int width, int height) {
  // One growing side is enough for interpolation: 100 x 20 to 80 x 48 goes bilinear. An unchanged
  // size takes the averaging path, where each block is one pixel and the result is a plain copy.
  if (width <= from.width() && height <= from.height()) {
    return reduce_by_averaging(image, from, width, height);
  }
  return interpolate_bilinear(image, from, width, height);
}

}  // namespace clipboard_host::recognition
