// How the lines of a screenshot go to the recognition model: widest first, never padded to
// another line, and a crop padded with its own background when a batch is wider than it.
#include "clipboard-host/recognition/line_recognition.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace clipboard_host::recognition {
namespace {

TEST(LineBatches, GivesTheWidestLinesFirstAndPadsNone) {
  const struct {
    const char* what;
    std::vector<int> widths;
    std::vector<std::vector<std::size_t>> batches;
  } cases[] = {
      {"none", {}, {}},
      {"widths all different", {120, 480, 300}, {{1}, {2}, {0}}},
      {"equal widths in the order given", {96, 200, 96, 200, 96}, {{1}, {3}, {0}, {2}, {4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(line_batches(c.widths), c.batches);
  }
}

TEST(LineBatchInput, PadsANarrowerLineWithItsOwnBackground) {
  // A dark picture with a white band: the narrow line lies in the band, the wide one below it.
  platform::rgb_image image{200, 100, std::vector<std::uint8_t>(200 * 100 * 3, 20)};
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) {
      for (int c = 0; c < 3; ++c) image.pixels[(y * 200 + x) * 3 + c] = 255;
    }
  }
  const std::vector<pixel_box> lines{{10, 5, 50, 25}, {10, 50, 190, 70}};
  const int narrow = line_input_width(image, lines[0]);
  const int wide = line_input_width(image, lines[1]);
  ASSERT_LT(narrow, wide);
  const auto input = line_batch_input(image, lines);
  ASSERT_EQ(input.shape, (std::vector<std::int64_t>{2, 3, line_input_height, wide}));
  const auto at = [&](int line, int channel, int y, int x) {
    return input
        .values[((static_cast<std::size_t>(line) * 3 + channel) * line_input_height + y) * wide +
                x];
  };
  for (int channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    // White is 1 after the model's normalisation; the padding is the same white, not grey.
    EXPECT_FLOAT_EQ(at(0, channel, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(at(0, channel, line_input_height / 2, narrow), 1.0f);
    EXPECT_FLOAT_EQ(at(0, channel, line_input_height - 1, wide - 1), 1.0f);
    EXPECT_NEAR(at(1, channel, 10, wide - 1), 20 / 127.5f - 1, 1e-5);
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
