// Pictures as the page sends them: PNG and JPEG decoded to RGB with transparency over white, their
// size read without decoding them, everything else refused with the error that says why.
// The pictures are small files in images/, compiled in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard-host/platform/image_decoding.hpp"
#include "tests/support/result_matchers.hpp"

namespace clipboard_host::testing::images {
extern const unsigned char colours_png[];
extern const std::size_t colours_png_size;
extern const unsigned char transparent_png[];
extern const std::size_t transparent_png_size;
extern const unsigned char palette_png[];
extern const std::size_t palette_png_size;
extern const unsigned char grey16_png[];
extern const std::size_t grey16_png_size;
extern const unsigned char blocks_jpg[];
extern const std::size_t blocks_jpg_size;
extern const unsigned char huge_header_png[];
extern const std::size_t huge_header_png_size;
extern const unsigned char huge_header_jpg[];
extern const std::size_t huge_header_jpg_size;
extern const unsigned char tiny_gif[];
extern const std::size_t tiny_gif_size;
extern const unsigned char tiny_bmp[];
extern const std::size_t tiny_bmp_size;
}  // namespace clipboard_host::testing::images

namespace clipboard_host::platform {

// How a failed expectation shows a result's value.
std::ostream& operator<<(std::ostream& out, const image_header& header) {
  return out << (header.format == image_format::png ? "PNG " : "JPEG ") << header.width << " x "
             << header.height;
}
std::ostream& operator<<(std::ostream& out, const rgb_image& image) {
  return out << "RGB " << image.width << " x " << image.height;
}

namespace {

namespace images = testing::images;
using ::testing::ElementsAreArray;
using testing::HasError;
using testing::IsOk;

std::string_view bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

const std::string_view colours_png = bytes(images::colours_png, images::colours_png_size);
const std::string_view blocks_jpg = bytes(images::blocks_jpg, images::blocks_jpg_size);

struct rgb {
  int r, g, b;
};

rgb pixel_at(const rgb_image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 3;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// The exact pixels a lossless picture must decode to, row by row.
struct lossless_case {
  const char* name;
  std::string_view bytes;
  std::uint32_t width, height;
  std::vector<std::uint8_t> pixels;
};

TEST(DecodeImage, GivesEveryLosslessPictureAsRgbOverWhite) {
  const lossless_case cases[] = {
      // Eight different colours, so that a swapped channel or row shows.
      {"colours.png", colours_png, 4, 2, {255, 0,   0,   0, 255, 0, 0,   0,   255, 10, 20, 30,  //
                                          255, 255, 255, 0, 0,   0, 200, 100, 50,  1,  2,  3}},
      // Transparent red, opaque blue, black at alpha 128.
      {"transparent.png",
       bytes(images::transparent_png, images::transparent_png_size),
       3,
       1,
       {255, 255, 255, 0, 0, 255, 127, 127, 127}},
      {"palette.png",
       bytes(images::palette_png, images::palette_png_size),
       2,
       1,
       {255, 0, 0, 0, 0, 255}},
      // 16-bit grey, black and white.
      {"grey16.png",
       bytes(images::grey16_png, images::grey16_png_size),
       2,
       1,
       {0, 0, 0, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode_image(c.bytes);
    ASSERT_THAT(image, IsOk());
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_THAT(image->pixels, ElementsAreArray(c.pixels));
  }
}

TEST(DecodeImage, GivesAJpegInRgbOrder) {
  // 16 x 8: a red square on the left, a blue one on the right (4:4:4, quality 95).
  const auto image = decode_image(blocks_jpg);
  ASSERT_THAT(image, IsOk());
  ASSERT_EQ(image->width, 16u);
  ASSERT_EQ(image->height, 8u);
  ASSERT_EQ(image->pixels.size(), 16u * 8u * 3u);
  const auto near = [](rgb seen, rgb expected) {
    return std::abs(seen.r - expected.r) <= 16 && std::abs(seen.g - expected.g) <= 16 &&
           std::abs(seen.b - expected.b) <= 16;
  };
  const rgb left = pixel_at(*image, 3, 4);
  const rgb right = pixel_at(*image, 12, 4);
  EXPECT_TRUE(near(left, {255, 0, 0})) << left.r << "," << left.g << "," << left.b;
  EXPECT_TRUE(near(right, {0, 0, 255})) << right.r << "," << right.g << "," << right.b;
}

TEST(ReadImageHeader, GivesFormatAndSize) {
  struct header_case {
    const char* name;
    std::string_view bytes;
    image_format format;
    std::uint32_t width, height;
  };
  // The huge one announces 40000 x 30000 pixels, more than its data holds (3.6 GB decoded): only
  // its header may be read.
  const header_case cases[] = {
      {"colours.png", colours_png, image_format::png, 4, 2},
      {"blocks.jpg", blocks_jpg, image_format::jpeg, 16, 8},
      {"huge-header.jpg", bytes(images::huge_header_jpg, images::huge_header_jpg_size),
       image_format::jpeg, 40000, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = read_image_header(c.bytes);
    ASSERT_THAT(header, IsOk());
    EXPECT_EQ(header->format, c.format);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
}

TEST(ReadImageHeader, ReadsTheSizeOfAHugePngWithoutDecodingIt) {
  // 20000 x 15000 announced, a few bytes of image data (900 MB decoded).
  const auto header =
      read_image_header(bytes(images::huge_header_png, images::huge_header_png_size));
  ASSERT_THAT(header, IsOk());
  EXPECT_EQ(header->format, image_format::png);
  EXPECT_EQ(header->width, 20000u);
  EXPECT_EQ(header->height, 15000u);
}

TEST(DecodeImage, RefusesWhatIsNotAPngOrJpeg) {
  const std::string_view cases[] = {
      bytes(images::tiny_gif, images::tiny_gif_size),
      bytes(images::tiny_bmp, images::tiny_bmp_size),
      "not a picture at all, just some text that is long enough to be looked at",
      {},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.substr(0, 6));
    EXPECT_THAT(read_image_header(c), HasError(image_errc::unsupported_format));
    EXPECT_THAT(decode_image(c), HasError(image_errc::unsupported_format));
  }
}

TEST(DecodeImage, RefusesATruncatedPicture) {
  struct truncated_case {
    const char* name;
    std::string_view bytes;
  };
  // The PNG cut inside its image data, the JPEG inside its header segments.
  const truncated_case cases[] = {
      {"colours.png", colours_png.substr(0, colours_png.size() - 20)},
      {"blocks.jpg", blocks_jpg.substr(0, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(decode_image(c.bytes), HasError(image_errc::malformed));
  }
}

}  // namespace
}  // namespace clipboard_host::platform
