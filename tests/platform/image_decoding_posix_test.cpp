// What a PNG made to take memory or time costs libpng's progressive reader: pictures written here
// with libpng's own writer (every size and both layouts round trip) and with zlib streaming (a
// picture whose compressed data goes on far past its last row).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard-host/platform/image_decoding.hpp"
#include "tests/platform/image_printer.hpp"
#include "tests/support/result_matchers.hpp"

namespace clipboard_host::platform {
namespace {

using ::testing::ElementsAreArray;
using testing::HasError;
using testing::IsOk;

// A different colour for every pixel, so that a row or pass put in the wrong place shows.
std::vector<std::uint8_t> distinct_pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    pixels.push_back(static_cast<std::uint8_t>(i * 7));
    pixels.push_back(static_cast<std::uint8_t>(i * 13 + 1));
    pixels.push_back(static_cast<std::uint8_t>(255 - i));
  }
  return pixels;
}

void append_written(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}

// An 8-bit RGB PNG by libpng's writer. Its error handling is left at libpng's default (it aborts
// the test program), which a writer given good rows never meets.
std::string written_png(std::uint32_t width, std::uint32_t height,
                        const std::vector<std::uint8_t>& pixels, int interlace) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &append_written, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(const_cast<png_bytep>(pixels.data() + std::size_t{y} * width * 3));
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(DecodeImagePosix, GivesEveryRowOfPlainAndInterlacedPicturesOfAnySize) {
  // Sizes at which the seven passes of an interlaced picture are empty, short or ragged.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1}, {2, 1}, {1, 2}, {3, 3}, {9, 5}, {5, 9}, {8, 8}, {1, 9}, {17, 2}, {33, 31}};
  for (const auto& [width, height] : sizes) {
    for (const int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) +
                   (interlace == PNG_INTERLACE_NONE ? " plain" : " interlaced"));
      const auto pixels = distinct_pixels(width, height);
      const auto image = decode_image(written_png(width, height, pixels, interlace));
      ASSERT_THAT(image, IsOk());
      EXPECT_EQ(image->width, width);
      EXPECT_EQ(image->height, height);
      EXPECT_THAT(image->pixels, ElementsAreArray(pixels));
    }
  }
}

std::string png_chunk(std::string_view type, std::string_view data) {
  std::string chunk;
  for (const int shift : {24, 16, 8, 0}) chunk += static_cast<char>(data.size() >> shift & 0xff);
  chunk += type;
  chunk += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), chunk.size() - 4);
  for (const int shift : {24, 16, 8, 0}) chunk += static_cast<char>(crc >> shift & 0xff);
  return chunk;
}

// One white pixel whose compressed data goes on with `extra_mib` MiB of zeros, deflated as they
// stream past (never held whole), in IDAT chunks of 64 KiB; then an IDAT chunk whose checksum is
// wrong, and the end. A decoder that goes on reading after the picture's one row decompresses
// all of the zeros and then fails on the broken chunk.
std::string compression_bomb(int extra_mib) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += png_chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
  std::string compressed;
  std::vector<Bytef> out(64 * 1024);
  const auto deflate_some = [&](const Bytef* in, std::size_t size, int flush) {
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(size);
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      compressed.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  const Bytef row[] = {0, 255, 255, 255};
  deflate_some(row, sizeof row, Z_NO_FLUSH);
  const std::vector<Bytef> zeros(1024 * 1024);
  for (int i = 0; i < extra_mib; ++i) deflate_some(zeros.data(), zeros.size(), Z_NO_FLUSH);
  deflate_some(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  for (std::size_t at = 0; at < compressed.size(); at += 64 * 1024) {
    png += png_chunk("IDAT", std::string_view(compressed).substr(at, 64 * 1024));
  }
  std::string broken = png_chunk("IDAT", "not image data");
  broken.back() ^= 1;
  png += broken;
  png += png_chunk("IEND", "");
  return png;
}

TEST(DecodeImagePosix, ReadsNothingAfterThePicturesLastRow) {
  // 256 MiB of zeros in 256 KB: a picture of 6 GiB in 6 MB differs only in the time it takes to
  // make.
  const std::string bomb = compression_bomb(256);
  ASSERT_LT(bomb.size(), 1024u * 1024);
  const auto image = decode_image(bomb);
  ASSERT_THAT(image, IsOk());
  EXPECT_EQ(image->width, 1u);
  EXPECT_THAT(image->pixels, ElementsAreArray({255, 255, 255}));
}

// The process's resident memory, its current and its highest since the high-water mark was last
// reset, in KiB.
struct resident_memory {
  long now_kib = -1;
  long peak_kib = -1;
};

resident_memory read_resident_memory() {
  std::ifstream status("/proc/self/status");
  resident_memory memory;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) memory.now_kib = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) memory.peak_kib = std::stol(line.substr(6));
  }
  return memory;
}

void reset_peak_memory() {
  // "5" resets the high-water mark of the resident set to its present size.
  std::ofstream("/proc/self/clear_refs") << "5";
}

TEST(DecodeImagePosix, ChunkBombsCostNoMemory) {
  // A 32 x 32 header and a text, table or profile chunk declaring 0x7fffffff bytes, of which a
  // few are there. Memory, not time, is the bound: a decoder that allocates the declared size
  // zeroes 2 GiB of it.
  for (const std::string_view type : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP"}) {
    SCOPED_TRACE(type);
    std::string bomb = std::string("\x89PNG\r\n\x1a\n", 8) +
                       png_chunk("IHDR", std::string("\0\0\0\x20\0\0\0\x20\x08\x02\0\0\0", 13));
    bomb += std::string("\x7f\xff\xff\xff", 4);
    bomb += type;
    bomb.append(100, 'x');
    reset_peak_memory();
    const auto before = read_resident_memory();
    ASSERT_GT(before.peak_kib, 0);
    EXPECT_THAT(read_image_header(bomb), HasError(image_errc::malformed));
    EXPECT_THAT(decode_image(bomb), HasError(image_errc::malformed));
    const auto after = read_resident_memory();
    EXPECT_LT(after.peak_kib - before.now_kib, 64 * 1024) << "KiB more at the peak";
  }
}

}  // namespace
}  // namespace clipboard_host::platform
