// The recognizer itself with the real engine: loading on first use, release when idle, missing
// files, pictures without text and a request already dropped.
#include "clipboard-host/recognition/pp_ocr_recognizer.hpp"

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "tests/recognition/local_recognition_fixture.hpp"
#include "tests/recognition/recognised_text_comparison.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/waiting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace clipboard_host::recognition {
namespace {

using clipboard_host::testing::wait_until;
using testing::normalised;

// Generous: recognition runs on one thread of a loaded machine.
constexpr auto slow_deadline = std::chrono::seconds(180);

class PpOcrRecognizer : public ::testing::Test {
 protected:
  std::string render(const std::vector<std::string>& lines, testing::render_options options = {}) {
    return testing::render_screenshot(scratch_.path(), lines, std::move(options));
  }
  std::filesystem::path scratch() const { return scratch_.path(); }

 private:
  clipboard_host::testing::scratch_directory scratch_;
};

TEST_F(PpOcrRecognizer, LoadsTheEngineOnFirstUseAndReleasesItWhenIdle) {
  pp_ocr_recognizer recognizer({.files_folder = testing::ocr_files_folder(),
                                .deadline = slow_deadline,
                                .idle_release = std::chrono::milliseconds(300)});
  EXPECT_FALSE(recognizer.engine_loaded());
  const auto blank = recognizer.recognize(render({" "}, {.canvas = "200x100"}), {});
  ASSERT_TRUE(blank) << blank.error().message();
  EXPECT_EQ(*blank, "");
  wait_until([&] { return !recognizer.engine_loaded(); });
  EXPECT_FALSE(recognizer.engine_loaded()) << "the engine was not released when idle";
  // Loaded again by the next recognition.
  const auto again = recognizer.recognize(render({"再次识别这一行文字"}), {});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(normalised(*again), "再次识别这一行文字");
}

TEST_F(PpOcrRecognizer, IsUnavailableWithoutItsFilesAndKeepsNothingLoaded) {
  pp_ocr_recognizer recognizer({.files_folder = scratch()});
  const auto text = recognizer.recognize(render({"没有模型"}), {});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), local_recognition_errc::unavailable);
  EXPECT_FALSE(recognizer.engine_loaded());
}

TEST_F(PpOcrRecognizer, FailsARecognitionWhosePageHasGone) {
  pp_ocr_recognizer recognizer(
      {.files_folder = testing::ocr_files_folder(), .deadline = slow_deadline});
  core::cancel_source gone;
  gone.cancel();
  const auto text = recognizer.recognize(render({"已取消"}), gone.token());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), local_recognition_errc::failed);
}

}  // namespace
}  // namespace clipboard_host::recognition
