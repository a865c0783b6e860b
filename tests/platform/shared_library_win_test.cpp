// Libraries loaded at run time on Windows: by their full path from an install folder with Chinese
// characters and spaces, their own imports found beside them, and never a namesake from the
// current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "clipboard-host/platform/executable.hpp"
#include "clipboard-host/platform/shared_library.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

namespace clipboard_host::platform {
namespace {

using testing::IsOk;

// The current folder moved for one test; restored when it ends.
class current_folder_moved_to {
 public:
  explicit current_folder_moved_to(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path(error_)) {
    if (!error_) std::filesystem::current_path(folder, error_);
  }
  current_folder_moved_to(const current_folder_moved_to&) = delete;
  current_folder_moved_to& operator=(const current_folder_moved_to&) = delete;
  ~current_folder_moved_to() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  const std::error_code& error() const { return error_; }

 private:
  std::error_code error_;
  std::filesystem::path previous_;
};

// Two folders in a scratch directory: an install folder (Chinese characters and spaces) holding
// the probe library under a Chinese name with its dependency beside it, and a folder holding the
// probe library alone. The build leaves both DLLs in a folder of their own, out of every search
// path of the test program.
class SharedLibraryWin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    const auto self = executable_path();
    ASSERT_THAT(self, IsOk());
    const auto built = self->parent_path() / "shared-library-probe";
    install_ = scratch_.make_folder("识别 程序");
    alone_ = scratch_.make_folder("alone");
    copy(built / "probe_library.dll", install_ / std::filesystem::path(u8"探针 库.dll"));
    copy(built / "probe_dependency.dll", install_ / "probe_dependency.dll");
    copy(built / "probe_library.dll", alone_ / "probe_library.dll");
  }

  static void copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, ec);
    ASSERT_FALSE(ec) << from << ": " << ec.message();
  }

  testing::scratch_directory scratch_;
  std::filesystem::path install_;
  std::filesystem::path alone_;
};

TEST_F(SharedLibraryWin, OpensAtAFullPathWithItsImportsFromItsOwnFolder) {
  const auto library = shared_library::open_at(install_ / std::filesystem::path(u8"探针 库.dll"));
  ASSERT_TRUE(library.has_value());
  int (*probe_answer)() = nullptr;
  ASSERT_TRUE(library->bind("probe_answer", probe_answer));
  EXPECT_EQ(probe_answer(), 42);
  EXPECT_FALSE(library->bind("no_such_procedure", probe_answer));
}

TEST_F(SharedLibraryWin, OpensAtARelativePathFromTheCurrentFolder) {
  const current_folder_moved_to moved(install_);
  ASSERT_FALSE(moved.error()) << moved.error().message();
  const auto library = shared_library::open_at(std::filesystem::path(u8"探针 库.dll"));
  ASSERT_TRUE(library.has_value());
  int (*probe_answer)() = nullptr;
  ASSERT_TRUE(library->bind("probe_answer", probe_answer));
  EXPECT_EQ(probe_answer(), 42);
}

TEST_F(SharedLibraryWin, FindsNoImportOrLibraryInTheCurrentFolder) {
  // The current folder holds the dependency, which Windows' default search would take from there.
  const current_folder_moved_to moved(install_);
  ASSERT_FALSE(moved.error()) << moved.error().message();
  EXPECT_FALSE(shared_library::open_at(alone_ / "probe_library.dll").has_value());
  EXPECT_FALSE(shared_library::open("probe_dependency.dll").has_value());
}

TEST_F(SharedLibraryWin, FailsForAMissingFile) {
  EXPECT_FALSE(shared_library::open_at(install_ / "missing.dll").has_value());
  EXPECT_FALSE(
      shared_library::open_at(scratch_.path() / "缺少 文件夹" / "missing.dll").has_value());
  EXPECT_FALSE(shared_library::open("clipboard-host-missing.dll").has_value());
}

TEST(SharedLibrary, OpensASystemLibraryByName) {
  const auto kernel32 = shared_library::open("kernel32.dll");
  ASSERT_TRUE(kernel32.has_value());
  unsigned long(__stdcall * get_current_process_id)() = nullptr;
  ASSERT_TRUE(kernel32->bind("GetCurrentProcessId", get_current_process_id));
  EXPECT_NE(get_current_process_id(), 0u);
}

}  // namespace
}  // namespace clipboard_host::platform
