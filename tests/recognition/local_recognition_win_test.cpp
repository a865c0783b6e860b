// The recognizer of this computer on Windows as the program runs it: ONNX Runtime and the models
// loaded by their full paths from the ocr folder of an install folder with Chinese characters and
// spaces, reading chat screenshots of the corpus that the build drew (bench/corpus/generate.py),
// and unavailable when the install folder lacks part of its files.
#include "clipboard-host/core/utf8_path.hpp"
#include "clipboard-host/platform/files.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/local_recognizer.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "tests/recognition/recognised_text_comparison.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace clipboard_host::recognition {
namespace {

namespace fs = std::filesystem;

// Generous: under Wine on a loaded machine the engine is several times slower than on Linux, and
// the product's deadline would make the outcome depend on the machine's speed.
constexpr auto slow_deadline = std::chrono::seconds(180);

using ocr_manifest::character_list;
using ocr_manifest::detection_model;
using ocr_manifest::onnxruntime_library;
using ocr_manifest::recognition_model;

// A folder that the build names in UTF-8.
fs::path build_folder(std::string_view text) {
  auto path = core::path_from_utf8(text);
  EXPECT_TRUE(path) << "not UTF-8: " << text;
  return path.value_or(fs::path());
}

// The folder of the build's staged files that an install folder's ocr folder holds.
fs::path staged_ocr_folder() { return build_folder(CLIPBOARD_HOST_STAGED_OCR_FOLDER); }

std::string read_or_fail(const fs::path& file) {
  auto bytes = platform::read_whole_file(file);
  EXPECT_TRUE(bytes) << file << ": " << (bytes ? "" : bytes.error().message());
  return bytes ? std::move(*bytes) : std::string();
}

struct corpus_screenshot {
  std::string picture;
  // What it shows, a drawn line to a line.
  std::string text;
};

// A screenshot that the build drew, by its file name, with the text beside it.
corpus_screenshot read_corpus_screenshot(std::string_view file) {
  const fs::path picture = build_folder(CLIPBOARD_HOST_TEST_CORPUS) / file;
  auto text_file = picture;
  text_file.replace_extension(".txt");
  return {read_or_fail(picture), read_or_fail(text_file)};
}

// An install folder with Chinese characters and spaces in its path, holding the recognizer's files
// in its ocr folder as the program's own does.
class install_folder {
 public:
  install_folder() : ocr_(scratch_.make_folder("ocr")) {}

  // Copies the staged files of these names.
  void add(const std::vector<std::string_view>& names) const {
    for (const auto name : names) {
      std::error_code ec;
      fs::copy_file(staged_ocr_folder() / name, ocr_ / name, ec);
      EXPECT_FALSE(ec) << staged_ocr_folder() / name << ": " << ec.message();
    }
  }

  // Copies every staged file.
  void add_everything() const {
    std::error_code ec;
    fs::copy(staged_ocr_folder(), ocr_, ec);
    EXPECT_FALSE(ec) << staged_ocr_folder() << ": " << ec.message();
  }

  // The recognizer of the ocr folder, which it loads from there on first use.
  std::shared_ptr<local_recognizer> recognizer() const {
    return make_local_recognizer({.files_folder = ocr_, .deadline = slow_deadline});
  }

 private:
  clipboard_host::testing::scratch_directory scratch_{"安装 目录 Calvetra"};
  fs::path ocr_;
};

TEST(LocalRecognitionWin, ReadsAChatWindowInPngAndADarkOneInJpeg) {
  const install_folder install;
  install.add_everything();
  // One recognizer for both, so that the models load once.
  const auto engine = install.recognizer();
  for (const std::string_view file : {"window-light.png", "window-jpeg90-dark.jpg"}) {
    SCOPED_TRACE(file);
    const auto shot = read_corpus_screenshot(file);
    ASSERT_FALSE(shot.picture.empty());
    const auto text = engine->recognize(shot.picture, {});
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_LE(testing::character_error_rate(*text, shot.text), testing::screenshot_error_bound)
        << *text;
  }
}

TEST(LocalRecognitionWin, IsUnavailableWhenTheInstallFolderLacksPartOfItsFiles) {
  const auto shot = read_corpus_screenshot("window-light.png");
  ASSERT_FALSE(shot.picture.empty());
  const struct {
    std::string_view name;
    std::vector<std::string_view> files;
  } cases[] = {
      {"nothing", {}},
      {"the library without the models", {onnxruntime_library, character_list}},
      {"the models without the library", {detection_model, recognition_model, character_list}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const install_folder install;
    install.add(c.files);
    const auto text = install.recognizer()->recognize(shot.picture, {});
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error(), local_recognition_errc::unavailable) << text.error().message();
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
