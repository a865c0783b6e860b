// Pictures as the page sends them: PNG and JPEG decoded to RGB with transparency over white, their
// size read without decoding them, everything else refused with the error that says why.
// The pictures are small files in images/, compiled in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard-host/platform/image_decoding.hpp"
#include "tests/platform/image_printer.hpp"
#include "tests/platform/test_images.hpp"
#include "tests/support/result_matchers.hpp"

namespace clipboard_host::platform {
namespace {

using ::testing::ElementsAreArray;
using testing::HasError;
using testing::IsOk;
using testing::test_image;

struct rgb {
  int r, g, b;
};

rgb pixel_at(const rgb_image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 3;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// The exact pixels a lossless picture must decode to, row by row.
struct lossless_case {
  const char* picture;
  std::uint32_t width, height;
  std::vector<std::uint8_t> pixels;
};

TEST(DecodeImage, GivesEveryLosslessPictureAsRgbOverWhite) {
  const lossless_case cases[] = {
      // Eight different colours, so that a swapped channel or row shows.
      {"colours.png", 4, 2, {255, 0,   0,   0, 255, 0, 0,   0,   255, 10, 20, 30,  //
                             255, 255, 255, 0, 0,   0, 200, 100, 50,  1,  2,  3}},
      // Transparent red, opaque blue, black at alpha 128.
      {"transparent.png", 3, 1, {255, 255, 255, 0, 0, 255, 127, 127, 127}},
      {"palette.png", 2, 1, {255, 0, 0, 0, 0, 255}},
      // 16-bit grey, black and white.
      {"grey16.png", 2, 1, {0, 0, 0, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const auto image = decode_image(test_image(c.picture));
    ASSERT_THAT(image, IsOk());
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_THAT(image->pixels, ElementsAreArray(c.pixels));
  }
}

TEST(DecodeImage, GivesAJpegInRgbOrder) {
  // 16 x 8: a red square on the left, a blue one on the right (4:4:4, quality 95).
  const auto image = decode_image(test_image("blocks.jpg"));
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

struct header_case {
  const char* picture;
  image_format format;
  std::uint32_t width, height;
};

void expect_header(const header_case& c) {
  SCOPED_TRACE(c.picture);
  const auto header = read_image_header(test_image(c.picture));
  ASSERT_THAT(header, IsOk());
  EXPECT_EQ(header->format, c.format);
  EXPECT_EQ(header->width, c.width);
  EXPECT_EQ(header->height, c.height);
}

TEST(ReadImageHeader, GivesFormatAndSize) {
  expect_header({"colours.png", image_format::png, 4, 2});
  expect_header({"blocks.jpg", image_format::jpeg, 16, 8});
}

TEST(ReadImageHeader, ReadsTheSizeOfAHugePictureWithoutDecodingIt) {
  // Each announces far more pixels than its few bytes of data hold (900 MB and 3.6 GB decoded).
  expect_header({"huge-header.png", image_format::png, 20000, 15000});
  expect_header({"huge-header.jpg", image_format::jpeg, 40000, 30000});
}

TEST(DecodeImage, RefusesWhatIsNotAPngOrJpeg) {
  const std::string_view cases[] = {
      test_image("tiny.gif"),
      test_image("tiny.bmp"),
      "not a picture at all, just some text that is long enough to be looked at",
      {},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.substr(0, 6));
    EXPECT_THAT(read_image_header(c), HasError(image_errc::unsupported_format));
    EXPECT_THAT(decode_image(c), HasError(image_errc::unsupported_format));
  }
}

TEST(DecodeImage, RefusesATruncatedPictureWithoutPrintingAnything) {
  // The PNG cut inside its compressed rows, the JPEG inside its header segments. The decoders' own
  // messages would land in the program's standard error, which the user never sees.
  const std::string_view png = test_image("colours.png");
  const std::string_view jpeg = test_image("blocks.jpg");
  ::testing::internal::CaptureStderr();
  const auto png_outcome = decode_image(png.substr(0, png.size() - 30));
  const auto jpeg_outcome = decode_image(jpeg.substr(0, 100));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(png_outcome, HasError(image_errc::malformed));
  EXPECT_THAT(jpeg_outcome, HasError(image_errc::malformed));
}

// A 32 x 32 PNG header and a chunk of the given type that declares 0x7fffffff bytes, followed by
// a hundred of them: 141 bytes, which a decoder that allocates what a chunk declares turns into
// 2 GiB before it finds the bytes missing.
std::string chunk_bomb(std::string_view type) {
  static constexpr unsigned char head[] = {
      0x89, 'P',  'N',  'G',  '\r', '\n', 0x1a, '\n',                 // signature
      0,    0,    0,    13,   'I',  'H',  'D',  'R',                  // IHDR, 13 bytes
      0,    0,    0,    32,   0,    0,    0,    32,   8, 2, 0, 0, 0,  // 32 x 32 RGB
      0xfc, 0x18, 0xed, 0xa3,                                         // its CRC
      0x7f, 0xff, 0xff, 0xff,                                         // the declared size
  };
  std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
  bytes += type;
  bytes.append(141 - bytes.size(), 'x');
  return bytes;
}

TEST(DecodeImage, RefusesAChunkLargerThanThePicture) {
  for (const std::string_view type : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "abCd"}) {
    SCOPED_TRACE(type);
    const std::string bomb = chunk_bomb(type);
    ASSERT_EQ(bomb.size(), 141u);
    EXPECT_THAT(read_image_header(bomb), HasError(image_errc::malformed));
    EXPECT_THAT(decode_image(bomb), HasError(image_errc::malformed));
  }
}

TEST(DecodeImage, StopsWhenItsCallerHasStoppedWaiting) {
  core::cancel_source dropped;
  dropped.cancel();
  const decode_stop stops[] = {
      {dropped.token(), std::chrono::steady_clock::time_point::max()},
      {{}, std::chrono::steady_clock::now()},
  };
  for (const auto* picture : {"colours.png", "blocks.jpg"}) {
    for (const auto& stop : stops) {
      SCOPED_TRACE(picture);
      EXPECT_THAT(decode_image(test_image(picture), stop), HasError(image_errc::stopped));
    }
    // The header alone is read at once whatever the caller's state: it costs nothing.
    EXPECT_THAT(read_image_header(test_image(picture)), IsOk());
  }
}

}  // namespace
}  // namespace clipboard_host::platform
