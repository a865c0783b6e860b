// Files opened for serving: the status read from the handle describes the version that was
// opened, and a file that another program writes or replaces can still be opened and read.
#include "clipboard-host/platform/readable_file.hpp"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "tests/support/scratch_directory.hpp"

namespace clipboard_host::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& content, fs::file_time_type time) {
  std::ofstream(path, std::ios::binary) << content;
  fs::last_write_time(path, time);
}

std::string read_all(boost::beast::file& file) {
  std::string content(64, '\0');
  boost::beast::error_code ec;
  const auto got = file.read(content.data(), content.size(), ec);
  content.resize(ec ? 0 : got);
  return content;
}

TEST(ReadableFile, StatusDescribesTheOpenVersionAfterTheFileIsReplaced) {
  testing::scratch_directory scratch;
  const auto path = scratch.path() / "page.js";
  const auto old_time = fs::file_time_type::clock::now() - 48h;
  write_file(path, "old version", old_time);

  boost::beast::file file;
  ASSERT_TRUE(open_for_serving(path, file));
  // An updater replaces the file while it is open: it moves the open version aside (which
  // Windows allows only because the file was opened with delete sharing; it refuses to rename
  // over an open file), then moves the new version into its place.
  write_file(scratch.path() / "page.js.new", "the new, longer version", old_time + 24h);
  for (const auto& [from, to] : {std::pair{path, scratch.path() / "page.js.old"},
                                 std::pair{scratch.path() / "page.js.new", path}}) {
    std::error_code renamed;
    fs::rename(from, to, renamed);
    ASSERT_FALSE(renamed) << from << ": " << renamed.message();
  }

  const auto status = status_of_open_file(file);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_TRUE(status->regular);
  EXPECT_EQ(status->size, 11u);
  const auto by_path = fs::last_write_time(path);
  EXPECT_LT(std::chrono::floor<std::chrono::seconds>(status->modified),
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - 47h));
  EXPECT_NE(by_path, old_time);
  EXPECT_EQ(read_all(file), "old version");
}

TEST(ReadableFile, OpensAFileThatAnotherProgramHoldsOpenForWriting) {
  testing::scratch_directory scratch;
  const auto path = scratch.path() / "index.html";
  std::ofstream writer(path, std::ios::binary);
  writer << "<!doctype html>" << std::flush;

  boost::beast::file file;
  ASSERT_TRUE(open_for_serving(path, file));
  const auto status = status_of_open_file(file);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size, 15u);
  EXPECT_EQ(read_all(file), "<!doctype html>");
}

TEST(ReadableFile, AFolderIsNeverARegularFileAndAMissingFileDoesNotOpen) {
  testing::scratch_directory scratch;
  fs::create_directory(scratch.path() / "index.html");
  boost::beast::file folder;
  // Windows refuses to open a folder this way; elsewhere it opens and is not regular.
  if (open_for_serving(scratch.path() / "index.html", folder)) {
    const auto status = status_of_open_file(folder);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->regular);
  }
  boost::beast::file missing;
  const auto opened = open_for_serving(scratch.path() / "missing.js", missing);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), boost::system::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace clipboard_host::platform
