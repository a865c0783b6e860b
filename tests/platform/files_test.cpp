// Folder creation and whole-file replacement, in a folder whose name has Chinese characters and
// spaces (install and data folders can).
#include "clipboard-host/platform/files.hpp"

#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace clipboard_host::platform {
namespace {

using testing::HasErrorCondition;
using testing::IsOk;
using testing::IsOkAndHolds;

// Taking char8_t text makes the path conversion start from UTF-8, whatever the active code page
// is.
std::filesystem::path unicode_name(std::u8string_view name) { return std::filesystem::path(name); }

TEST(Files, CreatesNestedFoldersAndReplacesAFileWhole) {
  const testing::scratch_directory scratch;
  ASSERT_FALSE(scratch.path().empty());
  // Neither level exists yet, so one call has to create both.
  const auto folder = scratch.path() / unicode_name(u8"数据 目录") / unicode_name(u8"二 层");
  ASSERT_THAT(create_private_folders(folder), IsOk());
  EXPECT_THAT(create_private_folders(folder), IsOk()) << "an existing folder is fine";

  const auto file = folder / unicode_name(u8"端口 文件.txt");
  // The CR LF pair would show a newline translation made on only one side, when writing or when
  // reading.
  ASSERT_THAT(replace_file_privately(file, "first\r\ncontent"), IsOk());
  EXPECT_THAT(read_whole_file(file), IsOkAndHolds(std::string("first\r\ncontent")));
  // The second write goes over an existing file and grows it from 14 to 200000 bytes, so neither
  // old content nor a partial write can pass.
  ASSERT_THAT(replace_file_privately(file, std::string(200000, 'x')), IsOk());
  EXPECT_THAT(read_whole_file(file), IsOkAndHolds(std::string(200000, 'x')));

  std::error_code ec;
  int entries = 0;
  // If the folder cannot be opened, the iterator is already at its end and the count stays 0,
  // which fails the check below as well.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST(Files, ReportsMissingFilesAndAFileInTheWayOfAFolder) {
  const testing::scratch_directory scratch;
  ASSERT_FALSE(scratch.path().empty());
  EXPECT_THAT(read_whole_file(scratch.path() / "missing"),
              HasErrorCondition(std::errc::no_such_file_or_directory));

  const auto blocker = scratch.path() / "blocker";
  ASSERT_THAT(replace_file_privately(blocker, "x"), IsOk());
  // First a file stands where a parent folder is needed, then at the requested path itself. The
  // second shows that accepting an existing folder does not extend to an existing file.
  EXPECT_FALSE(create_private_folders(blocker / "below").has_value());
  EXPECT_FALSE(create_private_folders(blocker).has_value());
}

}  // namespace
}  // namespace clipboard_host::platform
