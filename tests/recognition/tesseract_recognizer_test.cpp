// The Linux recognizer with the real Tesseract and Debian's chi_sim and eng data, on screenshots
// rendered for the test.
#include "clipboard-host/recognition/tesseract_recognizer.hpp"

#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "tests/recognition/local_recognition_fixture.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/waiting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace clipboard_host::recognition {
namespace {

using testing::lines_of;
using testing::normalised;
using testing::render_screenshot;

const std::vector<std::string> four_lines{
    "今天下午三点开会",
    "请带上笔记本电脑",
    "Meeting at 3 pm, room 402",
    "谢谢大家的配合！",
};

std::string little_endian(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return out;
}

class TesseractRecognizer : public ::testing::Test {
 protected:
  std::string render(const std::vector<std::string>& lines, testing::render_options options = {}) {
    return render_screenshot(scratch_.path(), lines, std::move(options));
  }
  std::filesystem::path scratch() const { return scratch_.path(); }

 private:
  clipboard_host::testing::scratch_directory scratch_;
};

TEST_F(TesseractRecognizer, TranscribesFourRenderedLinesInReadingOrder) {
  tesseract_recognizer recognizer({});
  const auto text = recognizer.recognize(render(four_lines), core::cancel_token());
  ASSERT_TRUE(text) << text.error().message();
  const auto lines = lines_of(*text);
  ASSERT_EQ(lines.size(), four_lines.size()) << *text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(four_lines[i]);
    EXPECT_EQ(normalised(lines[i]), normalised(four_lines[i]));
    // Recognizers set spaces between ideographs; the answer has none.
    EXPECT_EQ(lines[i].find("下 午"), std::string::npos);
  }
}

TEST_F(TesseractRecognizer, AnswersEmptyTextForAPictureWithoutText) {
  tesseract_recognizer recognizer({});
  const auto text =
      recognizer.recognize(render({" "}, {.canvas = "200x100"}), core::cancel_token());
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "");
}

TEST_F(TesseractRecognizer, RefusesWhatIsNotAReadableImage) {
  const std::string png = render({"截图"});
  const std::string huge_gif =
      "GIF89a" + little_endian(20000, 2) + little_endian(20000, 2) + std::string(40, '\0');
  const std::string tall_gif =
      "GIF89a" + little_endian(10, 2) + little_endian(10001, 2) + std::string(40, '\0');
  // A BMP file header and BITMAPINFOHEADER of a 20,000 x -20,000 (top-down) picture.
  const std::string huge_bmp = "BM" + little_endian(1000, 4) + little_endian(0, 4) +
                               little_endian(54, 4) + little_endian(40, 4) +
                               little_endian(20000, 4) + little_endian(-20000, 4) +
                               little_endian(1, 2) + little_endian(24, 2) + std::string(24, '\0');
  const struct {
    std::string_view name;
    std::string image;
    local_errc error;
  } cases[] = {
      {"empty", "", local_errc::invalid_image},
      {"text", "hello, this is not a picture", local_errc::invalid_image},
      {"png signature only", png.substr(0, 8), local_errc::invalid_image},
      {"truncated png", png.substr(0, png.size() / 2), local_errc::invalid_image},
      {"png with broken data", png.substr(0, 60) + std::string(400, 'x'),
       local_errc::invalid_image},
      {"gif wider than 10,000", huge_gif, local_errc::image_too_large},
      {"gif taller than 10,000", tall_gif, local_errc::image_too_large},
      {"bmp of 20,000 top-down rows", huge_bmp, local_errc::image_too_large},
      {"tiff", "II*\0" + std::string(100, '\0'), local_errc::invalid_image},
  };
  tesseract_recognizer recognizer({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = recognizer.recognize(c.image, core::cancel_token());
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error(), c.error);
  }
}

TEST_F(TesseractRecognizer, RefusesAHugePngFromItsHeader) {
  // 20,000 x 20,000 one-bit pixels, a few kilobytes compressed; decoding would take 50 MB and
  // recognising it far longer.
  const std::string& png = testing::huge_blank_png(scratch());
  ASSERT_LT(png.size(), 200'000u);
  tesseract_recognizer recognizer({});
  const auto text = recognizer.recognize(png, core::cancel_token());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), local_errc::image_too_large);
  // 10,000 on a side is still allowed.
  const auto at_limit =
      recognizer.recognize(render({"边界"}, {.canvas = "10000x60"}), core::cancel_token());
  EXPECT_TRUE(at_limit) << at_limit.error().message();
}

TEST_F(TesseractRecognizer, StopsWhenThePageDropsTheRequestOrTheDeadlinePasses) {
  const std::string page = render(four_lines, {.canvas = "1200x900"});
  {
    SCOPED_TRACE("cancelled");
    tesseract_recognizer recognizer({});
    core::cancel_source source;
    source.cancel();
    const auto text = recognizer.recognize(page, source.token());
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error(), local_errc::failed);
    // The engine stays usable for the next request.
    const auto next = recognizer.recognize(render({"下一次识别照常进行"}), core::cancel_token());
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(normalised(*next), "下一次识别照常进行");
  }
  {
    SCOPED_TRACE("deadline");
    tesseract_recognizer recognizer({.deadline = std::chrono::milliseconds(0)});
    const auto text = recognizer.recognize(page, core::cancel_token());
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error(), local_errc::failed);
  }
}

TEST_F(TesseractRecognizer, IsUnavailableWithoutLanguageData) {
  tesseract_recognizer recognizer({.language_folder = scratch().string() + "/"});
  const auto text = recognizer.recognize(render({"没有语言"}), core::cancel_token());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), local_errc::unavailable);
  EXPECT_FALSE(recognizer.engine_loaded());
}

TEST_F(TesseractRecognizer, LoadsTheEngineOnFirstUseAndReleasesItWhenIdle) {
  tesseract_recognizer recognizer({.idle_release = std::chrono::milliseconds(300)});
  EXPECT_FALSE(recognizer.engine_loaded());
  const auto text = recognizer.recognize(render({"空闲"}), core::cancel_token());
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_TRUE(clipboard_host::testing::wait_until([&] { return !recognizer.engine_loaded(); }))
      << "the engine was not released when idle";
  // Loaded again by the next recognition.
  const auto again = recognizer.recognize(render({"再次识别这一行文字"}), core::cancel_token());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(normalised(*again), "再次识别这一行文字");
}

}  // namespace
}  // namespace clipboard_host::recognition
