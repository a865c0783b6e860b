#include "clipboard-host/platform/image_decoding.hpp"

// The C decoders report errors by longjmp: every function below that calls them keeps nothing with
// a destructor between its setjmp and the decoder's calls, and cleans up by hand on both paths.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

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

// --- PNG ---------------------------------------------------------------------------------

// The bytes are handed to libpng's progressive reader in pieces of this size, and `stop` is looked
// at between them: a piece of compressed rows decompresses in well under a second.
constexpr std::size_t png_piece = 32 * 1024;

// Chunks that hold text, profiles or tables nothing here uses. libpng would allocate and keep
// each at its declared size (up to 2 GiB, zeroed), before the bytes it declares are known to be
// there; passed over unread, they cost nothing. Four letters and a NUL each, as libpng takes them.
constexpr char png_unused_chunks[] = "iCCP\0iTXt\0sPLT\0tEXt\0zTXt\0eXIf\0pCAL\0sCAL";
// Of the chunks libpng would keep in memory (text, tables, unknown ones), at most this many.
constexpr png_uint_32 png_kept_chunks = 16;
// The largest single allocation libpng may make for one chunk's data (decompressed or not).
constexpr png_alloc_size_t png_chunk_memory = 1024 * 1024;

enum class read_outcome { read, malformed, stopped };

struct png_reading {
  image_header header;
  // Null when only the header is wanted.
  rgb_image* image = nullptr;
  const decode_stop* stop = nullptr;
  // The pass whose last row completes the picture.
  int last_pass = 0;
  bool have_header = false;
  bool complete = false;
  // Set before an error that means the caller stopped waiting.
  bool stopped = false;
};

// libpng would print its warnings, and its errors before it gives up, on standard error.
void ignore_png_warning(png_structp, png_const_charp) {}
[[noreturn]] void give_up_png(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool reserve_rows(rgb_image& image) {
  try {
    image.pixels.resize(std::size_t{image.width} * image.height * 3);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void on_png_info(png_structp png, png_infop info) {
  auto& reading = *static_cast<png_reading*>(png_get_progressive_ptr(png));
  reading.header.format = image_format::png;
  reading.header.width = png_get_image_width(png, info);
  reading.header.height = png_get_image_height(png, info);
  reading.have_header = true;
  if (reading.image == nullptr) {
    // Nothing of the image data is read: png_process_data returns at once.
    png_process_data_pause(png, 0);
    return;
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  const png_color_16 white{0, 255, 255, 255, 255};
  png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  // With interlace handling every pass calls back for every row; the last pass is the seventh.
  reading.last_pass = png_set_interlace_handling(png) - 1;
  png_read_update_info(png, info);
  rgb_image& image = *reading.image;
  image.width = reading.header.width;
  image.height = reading.header.height;
  if (png_get_rowbytes(png, info) != std::size_t{image.width} * 3) png_error(png, "not rgb");
  // The callback cannot throw through libpng.
  if (!reserve_rows(image)) png_error(png, "out of memory");
}

void on_png_row(png_structp png, png_bytep row, png_uint_32 row_number, int pass) {
  auto& reading = *static_cast<png_reading*>(png_get_progressive_ptr(png));
  if (reading.image == nullptr || reading.complete) return;
  if (reading.stop->reached()) {
    reading.stopped = true;
    png_error(png, "stopped");
  }
  // Null for a row an interlaced pass leaves as it is.
  if (row != nullptr && row_number < reading.image->height) {
    png_progressive_combine_row(
        png, reading.image->pixels.data() + std::size_t{row_number} * reading.image->width * 3,
        row);
  }
  // Whatever follows the last row (more compressed data, more chunks) is not needed: no further
  // piece is given. (Pausing here instead would upset libpng's count of the bytes it holds.)
  if (pass == reading.last_pass && row_number + 1 == reading.image->height) {
    reading.complete = true;
  }
}

// Reads the header and, when `image` is given, the whole picture as 8-bit RGB over white. Once the
// rows are complete libpng decompresses nothing more: compressed data beyond them is passed over.
read_outcome read_png(std::string_view bytes, image_header& header, rgb_image* image,
                      const decode_stop& stop) {
  png_reading reading;
  reading.image = image;
  reading.stop = &stop;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &give_up_png, &ignore_png_warning);
  if (png == nullptr) return read_outcome::malformed;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    // Read through the pointer: the callbacks wrote it, not this frame.
    const auto& seen = *static_cast<volatile png_reading*>(&reading);
    if (seen.stopped) return read_outcome::stopped;
    // A fault in what follows the last row, met in the rest of the piece that held it.
    if (!seen.complete) return read_outcome::malformed;
    header = reading.header;
    return read_outcome::read;
  }
  // Pictures are checked against their size before decoding; libpng's own cap would refuse
  // screenshots wider than a million pixels, which the caller judges instead.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // No chunk of the picture can be larger than the picture.
  png_set_chunk_malloc_max(png, std::min<png_alloc_size_t>(png_chunk_memory, bytes.size()));
  png_set_chunk_cache_max(png, png_kept_chunks);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER,
                              reinterpret_cast<png_const_bytep>(png_unused_chunks),
                              static_cast<int>(sizeof png_unused_chunks / 5));
  png_set_progressive_read_fn(png, &reading, &on_png_info, &on_png_row, nullptr);
  for (std::size_t at = 0; at < bytes.size() && !reading.complete;) {
    if (image == nullptr && reading.have_header) break;
    if (image != nullptr && stop.reached()) {
      reading.stopped = true;
      png_error(png, "stopped");
    }
    const std::size_t piece = std::min(png_piece, bytes.size() - at);
    // libpng reads but does not write what it is given.
    auto* data = reinterpret_cast<png_bytep>(const_cast<char*>(bytes.data() + at));
    png_process_data(png, info, data, piece);
    at += piece;
  }
  const bool read = image == nullptr ? reading.have_header : reading.complete;
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) return read_outcome::malformed;
  header = reading.header;
  return read_outcome::read;
}

// --- JPEG ------------------------------------------------------------------------------------

struct jpeg_failure {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
  // Set before an escape because the caller stopped waiting.
  volatile bool stopped = false;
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

// A progressive JPEG may hold any number of scans, each one decoded over the whole picture; a
// real one has about ten. More than this is a picture made to take time.
constexpr int max_jpeg_scans = 100;

// Called by libjpeg as it goes, while it reads the scans and while it gives rows.
struct jpeg_watch {
  jpeg_progress_mgr manager;
  const decode_stop* stop;
};

void watch_jpeg(j_common_ptr common) {
  auto* jpeg = reinterpret_cast<j_decompress_ptr>(common);
  const auto* watch = reinterpret_cast<jpeg_watch*>(jpeg->progress);
  if (watch->stop->reached()) {
    reinterpret_cast<jpeg_failure*>(jpeg->err)->stopped = true;
    escape_jpeg_error(common);
  }
  if (jpeg->input_scan_number > max_jpeg_scans) escape_jpeg_error(common);
}

read_outcome read_jpeg(std::string_view bytes, image_header& header, rgb_image* image,
                       const decode_stop& stop) {
  jpeg_decompress_struct jpeg{};
  jpeg_failure failure{};
  jpeg_watch watch{{}, &stop};
  watch.manager.progress_monitor = &watch_jpeg;
  jpeg.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = &escape_jpeg_error;
  failure.manager.output_message = &ignore_jpeg_message;
  failure.manager.emit_message = &fail_on_jpeg_warning;
  if (setjmp(failure.escape)) {
    jpeg_destroy_decompress(&jpeg);
    return failure.stopped ? read_outcome::stopped : read_outcome::malformed;
  }
  jpeg_create_decompress(&jpeg);
  jpeg.progress = &watch.manager;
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
      return read_outcome::malformed;
    }
    jpeg.out_color_space = JCS_RGB;
    jpeg_start_decompress(&jpeg);
    image->width = jpeg.output_width;
    image->height = jpeg.output_height;
    image->pixels.resize(std::size_t{image->width} * image->height * 3);
    while (jpeg.output_scanline < jpeg.output_height) {
      if (stop.reached()) {
        failure.stopped = true;
        escape_jpeg_error(reinterpret_cast<j_common_ptr>(&jpeg));
      }
      JSAMPROW row = image->pixels.data() + std::size_t{jpeg.output_scanline} * image->width * 3;
      jpeg_read_scanlines(&jpeg, &row, 1);
    }
    // The rows are complete: whatever follows them is not read.
  }
  jpeg_destroy_decompress(&jpeg);
  return read_outcome::read;
}

read_outcome read(std::string_view bytes, image_format format, image_header& header,
                  rgb_image* image, const decode_stop& stop) {
  return format == image_format::png ? read_png(bytes, header, image, stop)
                                     : read_jpeg(bytes, header, image, stop);
}

result<void> checked(read_outcome outcome) {
  switch (outcome) {
    case read_outcome::read:
      return {};
    case read_outcome::stopped:
      return image_errc::stopped;
    case read_outcome::malformed:
      break;
  }
  return image_errc::malformed;
}

}  // namespace

result<image_header> read_image_header(std::string_view bytes) {
  const auto format = format_of(bytes);
  if (!format) return format.error();
  image_header header;
  if (auto outcome = checked(read(bytes, *format, header, nullptr, {})); !outcome) {
    return outcome.error();
  }
  if (header.width == 0 || header.height == 0) return image_errc::malformed;
  return header;
}

result<rgb_image> decode_image(std::string_view bytes, const decode_stop& stop) {
  const auto format = format_of(bytes);
  if (!format) return format.error();
  image_header header;
  rgb_image image;
  if (auto outcome = checked(read(bytes, *format, header, &image, stop)); !outcome) {
    return outcome.error();
  }
  if (image.width == 0 || image.height == 0) return image_errc::malformed;
  return image;
}

}  // namespace clipboard_host::platform
