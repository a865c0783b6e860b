// Screenshots for the local recognizer's tests, rendered at test time by render_screenshot.py
// with Debian's Noto Sans CJK, and the recognizer's files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace clipboard_host::recognition::testing {

struct render_options {
  int font_size = 22;
  // "WxH" for a fixed picture size with the lines repeated down it; empty to fit the lines.
  std::string canvas{};
  // One bit per pixel.
  bool bilevel = false;
  // "light", "dark", "dim" (grey on dark grey) or "bubbles" (coloured chat bubbles and grey
  // labels).
  std::string theme = "light";
  // A JPEG of this quality instead of a PNG when not 0.
  int jpeg_quality = 0;
};

// The folder of ONNX Runtime and the models that the build staged (tools/fetch-ocr-files.sh).
std::filesystem::path ocr_files_folder();

// The PNG (or JPEG) bytes of the lines; a line "||" starts a panel to the right of the first.
// Fails the test when the renderer fails.
std::string render_screenshot(const std::filesystem::path& folder,
                              const std::vector<std::string>& lines, render_options options = {});

// A blank 20,000 x 20,000 one-bit PNG, about 100 KB: too large to decode. Drawn once per test
// program (it takes a few seconds) into `folder`, then kept in memory.
const std::string& huge_blank_png(const std::filesystem::path& folder);

}  // namespace clipboard_host::recognition::testing
