#include "tests/recognition/local_recognition_fixture.hpp"

#include "clipboard-host/core/text.hpp"
#include "clipboard-host/platform/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace clipboard_host::recognition::testing {

std::string render_screenshot(const std::filesystem::path& folder,
                              const std::vector<std::string>& lines, render_options options) {
  static int count = 0;
  const auto out = folder / ("screenshot-" + std::to_string(++count) + ".png");
  std::vector<std::string> arguments{CLIPBOARD_HOST_RENDER_SCREENSHOT, out.string(), "--size",
                                     std::to_string(options.font_size)};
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
  EXPECT_TRUE(run && run->status.code == 0 && !run->status.signalled)
      << "render_screenshot.py failed (python3-pil and fonts-noto-cjk installed?)";
  std::ifstream in(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& huge_blank_png(const std::filesystem::path& folder) {
  static const std::string png =
      render_screenshot(folder, {" "}, {.canvas = "20000x20000", .bilevel = true});
  return png;
}

std::string normalised(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = core::decode_utf8_unit(text, pos);
    pos += unit.length;
    char32_t c = unit.code_point;
    if (core::is_unicode_space(c)) continue;
    // Full-width forms of ASCII, and the ideographic full stop and comma.
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c == 0x3002) c = '.';
    if (c == 0x3001) c = ',';
    core::append_utf8(out, c);
  }
  return out;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

}  // namespace clipboard_host::recognition::testing
