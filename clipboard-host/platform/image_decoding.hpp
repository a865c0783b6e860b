// Pictures sent by the page (PNG and JPEG), decoded by the system's well-kept decoders: libpng
// and libjpeg-turbo on Linux, the Windows Imaging Component on Windows.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace clipboard_host::platform {

enum class image_errc {
  // Neither a PNG nor a JPEG.
  unsupported_format = 1,
  // A PNG or JPEG whose data the decoder cannot read (truncated or corrupt).
  malformed,
  // The caller stopped waiting (its request was dropped or its time ran out) before the end.
  stopped,
};

error_code make_error_code(image_errc e) noexcept;

enum class image_format { png, jpeg };

struct image_header {
  image_format format = image_format::png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 8-bit RGB, rows top to bottom, 3 * width bytes each with no padding. Transparency is laid
// over white, grey and palette pictures are expanded, 16-bit samples are reduced.
struct rgb_image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The format and size, read from the header alone: nothing is decoded, so that a picture too large
// to hold can be refused before it costs memory. Errors: image_errc.
result<image_header> read_image_header(std::string_view bytes);

// When the one who waits for a picture stops waiting: a small picture can still take seconds of
// decompression, which nobody may be waiting for any more.
struct decode_stop {
  core::cancel_token cancelled;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  bool reached() const {
    return cancelled.cancelled() || std::chrono::steady_clock::now() >= deadline;
  }
};

// The whole picture. Check its header first: this allocates width * height * 3 bytes. The
// decoder looks at `stop` as it goes and gives up soon after it is reached. Errors: image_errc.
result<rgb_image> decode_image(std::string_view bytes, const decode_stop& stop = {});

}  // namespace clipboard_host::platform

template <>
struct boost::system::is_error_code_enum<clipboard_host::platform::image_errc> : std::true_type {};
