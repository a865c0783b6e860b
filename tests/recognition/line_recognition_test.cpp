// How the lines of a screenshot go to the recognition model: widest first, never padded to
// another line, and a crop padded with its own background when a batch is wider than it; and how
// its output becomes text, in the class layout of the manifest.
#include "clipboard-host/recognition/line_recognition.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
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
  const auto& normalisation = ocr_manifest::recognition_normalisation;
  for (int channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    const auto normalised = [&](float grey) {
      return (grey / 255 - normalisation.mean[channel]) / normalisation.deviation[channel];
    };
    // The padding is the band's white, not the model's grey.
    EXPECT_FLOAT_EQ(at(0, channel, 0, 0), normalised(255));
    EXPECT_FLOAT_EQ(at(0, channel, line_input_height / 2, narrow), normalised(255));
    EXPECT_FLOAT_EQ(at(0, channel, line_input_height - 1, wide - 1), normalised(255));
    EXPECT_NEAR(at(1, channel, 10, wide - 1), normalised(20), 1e-5);
  }
}

TEST(LineDecoding, ReadsTheCharacterListInTheModelsClassOrder) {
  // Two characters, the second line ending as a file written on Windows does.
  const auto classes = read_character_classes("甲\n乙\r\n");
  ASSERT_EQ(classes.size(), 3 + (ocr_manifest::space_class_last ? 1 : 0));
  EXPECT_EQ(classes[ocr_manifest::ctc_blank_class], "");
  if (ocr_manifest::space_class_last) {
    EXPECT_EQ(classes.back(), " ");
  }
  const auto index_of = [&](std::string_view text) {
    return static_cast<std::size_t>(std::find(classes.begin(), classes.end(), text) -
                                    classes.begin());
  };
  // The steps 甲 甲 blank 甲 乙 乙: repeats merged, a blank parting two of the same.
  const std::vector<std::size_t> steps{
      index_of("甲"), index_of("甲"), ocr_manifest::ctc_blank_class,
      index_of("甲"), index_of("乙"), index_of("乙")};
  float_tensor output{
      {1, static_cast<std::int64_t>(steps.size()), static_cast<std::int64_t>(classes.size())},
      std::vector<float>(steps.size() * classes.size(), 0.01f)};
  for (std::size_t t = 0; t < steps.size(); ++t) {
    output.values[t * classes.size() + steps[t]] = 0.9f;
  }
  const auto lines = decode_lines(output, classes);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "甲甲乙");
  EXPECT_FLOAT_EQ(lines[0].confidence, 0.9f);
}

TEST(LineDecoding, TakesTheFirstOfTheMostLikelyClassesWhereverTheyStand) {
  // Twenty characters, so that the classes fill two runs of eight and leave a few over.
  std::string list;
  for (char c = 'a'; c < 'a' + 20; ++c) list += std::string(1, c) + "\n";
  const auto classes = read_character_classes(list);
  const auto width = classes.size();
  const auto index_of = [&](char c) {
    return static_cast<std::size_t>(std::find(classes.begin(), classes.end(), std::string(1, c)) -
                                    classes.begin());
  };
  struct step_case {
    const char* what;
    std::vector<char> most_likely;
    const char* text;
  };
  for (const auto& c : {step_case{"one in the first run", {'c'}, "c"},
                        step_case{"one among the last few", {'t'}, "t"},
                        step_case{"two in one run", {'f', 'e'}, "e"},
                        step_case{"one in a run and one among the last few", {'s', 'j'}, "j"},
                        step_case{"all alike", {}, ""}}) {
    SCOPED_TRACE(c.what);
    float_tensor output{{1, 1, static_cast<std::int64_t>(width)},
                        std::vector<float>(width, c.most_likely.empty() ? 0.5f : 0.01f)};
    for (const auto ch : c.most_likely) output.values[index_of(ch)] = 0.7f;
    const auto lines = decode_lines(output, classes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.text);
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
