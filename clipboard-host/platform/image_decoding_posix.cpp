#include "clipboard-host/platform/image_decoding.hpp"

// The C decoders report errors by longjmp: every function below that calls them keeps nothing with
// a destructor between its setjmp and the decoder's calls, and cleans up by hand on both paths.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <cstring>

namespace clipboard_host::platform {
namespace {

constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char jpeg_signature[] = {0xff, 0xd8, 0xff};

template <std::size_t N>
bool starts_with(std::string_view bytes, const unsigned char (&signature)[N]) {
  return bytes.size() >= N && std::memcmp(bytes.data(), signature, N) == 0;
}

result<image_format> format_of(std::string_view bytes) {
  if (starts_with(bytes, png_signature)) return image_format::png;
  if (starts_with(bytes, jpeg_signature)) return image_format::jpeg;
  return image_errc::unsupported_format;
}

// --- PNG -------------------------------------------------------------------------------------

struct png_source {
  std::string_view bytes;
  std::size_t at = 0;
};

void read_png_bytes(png_structp png, png_bytep into, png_size_t count) {
  auto* source = static_cast<png_source*>(png_get_io_ptr(png));
  if (count > source->bytes.size() - source->at) png_error(png, "truncated");
  std::memcpy(into, source->bytes.data() + source->at, count);
  source->at += count;
}

// libpng would print its warnings, and its errors before it gives up, on standard error.
void ignore_png_warning(png_structp, png_const_charp) {}
[[noreturn]] void give_up_png(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Reads the header and, when `image` is given, the whole picture as 8-bit RGB over white.
bool read_png(std::string_view bytes, image_header& header, rgb_image* image) {
  png_source source{bytes};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &give_up_png, &ignore_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // Set after setjmp and freed on its error path: volatile, so that path sees its value.
  png_bytep* volatile rows = nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Pictures are checked against their size before decoding; libpng's own cap would refuse
  // screenshots wider than a million pixels, which the caller judges instead.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(png, &source, &read_png_bytes);
  png_read_info(png, info);
  header.format = image_format::png;
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  if (image != nullptr) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    const png_color_16 white{0, 255, 255, 255, 255};
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image->width = header.width;
    image->height = header.height;
    image->pixels.resize(std::size_t{header.width} * header.height * 3);
    rows = new png_bytep[header.height];
    for (std::uint32_t y = 0; y < header.height; ++y) {
      rows[y] = image->pixels.data() + std::size_t{y} * header.width * 3;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
  }
  delete[] rows;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// --- JPEG ------------------------------------------------------------------------------------

struct jpeg_failure {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
};

void escape_jpeg_error(j_common_ptr jpeg) {
  std::longjmp(reinterpret_cast<jpeg_failure*>(jpeg->err)->escape, 1);
}

// libjpeg-turbo would print its messages on standard error.
void ignore_jpeg_message(j_common_ptr) {}

// A warning is corrupt data that libjpeg would otherwise decode as grey or garbage: refuse it.
void fail_on_jpeg_warning(j_common_ptr jpeg, int level) {
  if (level < 0) escape_jpeg_error(jpeg);
}

bool read_jpeg(std::string_view bytes, image_header& header, rgb_image* image) {
  jpeg_decompress_struct jpeg{};
  jpeg_failure failure{};
  jpeg.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = &escape_jpeg_error;
  failure.manager.output_message = &ignore_jpeg_message;
  failure.manager.emit_message = &fail_on_jpeg_warning;
  if (setjmp(failure.escape)) {
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  jpeg_create_decompress(&jpeg);
  jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&jpeg, TRUE);
  header.format = image_format::jpeg;
  header.width = jpeg.image_width;
  header.height = jpeg.image_height;
  if (image != nullptr) {
    // CMYK pictures have no RGB conversion in libjpeg; a screenshot is never one.
    if (jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK) {
      jpeg_destroy_decompress(&jpeg);
      return false;
    }
    jpeg.out_color_space = JCS_RGB;
    jpeg_start_decompress(&jpeg);
    image->width = jpeg.output_width;
    image->height = jpeg.output_height;
    image->pixels.resize(std::size_t{image->width} * image->height * 3);
    while (jpeg.output_scanline < jpeg.output_height) {
      JSAMPROW row = image->pixels.data() + std::size_t{jpeg.output_scanline} * image->width * 3;
      jpeg_read_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_decompress(&jpeg);
  }
  jpeg_destroy_decompress(&jpeg);
  return true;
}

bool read(std::string_view bytes, image_format format, image_header& header, rgb_image* image) {
  return format == image_format::png ? read_png(bytes, header, image)
                                     : read_jpeg(bytes, header, image);
}

}  // namespace

result<image_header> read_image_header(std::string_view bytes) {
  const auto format = format_of(bytes);
  if (!format) return format.error();
  image_header header;
  if (!read(bytes, *format, header, nullptr)) return image_errc::malformed;
  if (header.width == 0 || header.height == 0) return image_errc::malformed;
  return header;
}

result<rgb_image> decode_image(std::string_view bytes) {
  const auto format = format_of(bytes);
  if (!format) return format.error();
  image_header header;
  rgb_image image;
  if (!read(bytes, *format, header, &image)) return image_errc::malformed;
  if (image.width == 0 || image.height == 0) return image_errc::malformed;
  return image;
}

}  // namespace clipboard_host::platform
