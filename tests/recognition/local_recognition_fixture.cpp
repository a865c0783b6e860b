/*
 * Runs the screenshot renderer as a child process and returns the bytes of the picture file it
 * wrote. The paths of the interpreter, the script and the recognizer's files come in as macros.
 */
#include "tests/recognition/local_recognition_fixture.hpp"

#include "clipboard-host/platform/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace clipboard_host::recognition::testing {

std::string render_screenshot(const std::filesystem::path& folder,
                              const std::vector<std::string>& lines, render_options options) {
  // Numbers the files across calls, so pictures drawn into the same folder do not overwrite each
  // other.
  static int count = 0;
  const auto out = folder / ("screenshot-" + std::to_string(++count) +
                             (options.jpeg_quality != 0 ? ".jpg" : ".png"));
  std::vector<std::string> arguments{
      CLIPBOARD_HOST_RENDER_SCREENSHOT,  out.string(), "--size",
      std::to_string(options.font_size), "--theme",    options.theme};
  if (options.jpeg_quality != 0) {
    arguments.insert(arguments.end(), {"--jpeg", std::to_string(options.jpeg_quality)});
  }
  if (!options.canvas.empty()) {
    arguments.insert(arguments.end(), {"--canvas", options.canvas});
  }
  if (options.bilevel) arguments.emplace_back("--bilevel");
  arguments.insert(arguments.end(), lines.begin(), lines.end());
  const auto run = platform::run_child_process({
      .program = CLIPBOARD_HOST_DEBIAN_PYTHON3,
      .arguments = std::move(arguments),
      .standard_input = {},
      .deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60),
      .cancelled = {},
  });
  // ASSERT_TRUE would not compile in a function that returns a value, so after a failure the code
  // goes on and returns an empty string if no file was written.
  EXPECT_TRUE(run && run->status.code == 0 && !run->status.signalled)
      << "render_screenshot.py failed (python3-pil and fonts-noto-cjk installed?)";
  std::ifstream in(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& huge_blank_png(const std::filesystem::path& folder) {
  // Only the first call draws, so the folder passed by later calls is ignored.
  static const std::string png =
      render_screenshot(folder, {" "}, {.canvas = "20000x20000", .bilevel = true});
  return png;
}

std::filesystem::path ocr_files_folder() { return CLIPBOARD_HOST_OCR_FOLDER; }

}  // namespace clipboard_host::recognition::testing
