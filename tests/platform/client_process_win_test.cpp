// Starting the client shell through CreateProcessW: a stand-in shell records the argument it
// received and its standard streams, and exits with the status it is told to.
#include "clipboard-host/platform/client_process.hpp"

#include "clipboard-host/platform/executable.hpp"
#include "clipboard-host/platform/files.hpp"
#include "tests/support/environment_variables.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace clipboard_host::platform {

// For GoogleTest's messages about a result.
std::ostream& operator<<(std::ostream& out, const exit_status& status) {
  // Defined outside the unnamed namespace, beside the platform's own names, so that GoogleTest can
  // find it by argument-dependent lookup and print the status as words.
  return out << describe(status);
}

namespace {

using testing::HasErrorCondition;
using testing::IsOk;
using testing::IsOkAndHolds;

// The stand-in shell copied into an install folder with Chinese characters and spaces.
class ClientProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the names built below would be relative to the working directory. A
    // failed assertion here skips the test body, but TearDown still runs.
    ASSERT_FALSE(scratch_.path().empty());
    const auto self = executable_path();
    ASSERT_THAT(self, IsOk());
    folder_ = scratch_.path() / std::filesystem::path(u8"安装 目录");
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    ASSERT_FALSE(ec) << ec.message();
    shell_ = folder_ / "BrindovaClient.exe";
    std::filesystem::copy_file(self->parent_path() / "client_shell_standin.exe", shell_, ec);
    ASSERT_FALSE(ec) << ec.message();
    record_ = folder_ / std::filesystem::path(u8"记录.txt");
    testing::set_environment_variable("CLIENT_SHELL_STANDIN_RECORD",
                                      reinterpret_cast<const char*>(record_.u8string().c_str()));
  }
  void TearDown() override {
    // The environment belongs to the whole process: an exit status left set by one test would
    // reach the next, where the argument test expects 0.
    testing::unset_environment_variable("CLIENT_SHELL_STANDIN_RECORD");
    testing::unset_environment_variable("CLIENT_SHELL_STANDIN_EXIT");
  }

  testing::scratch_directory scratch_;
  std::filesystem::path folder_;
  std::filesystem::path shell_;
  std::filesystem::path record_;
};

TEST_F(ClientProcess, PassesOneArgumentExactlyWithStreamsOnTheNullDevice) {
  // Each text strains the command line differently. Inner quotes must be escaped, and a final
  // backslash must be doubled once the argument is quoted, or it would escape the closing quote.
  // The last text needs UTF-16 to survive any code page.
  const std::string arguments[] = {
      "http://127.0.0.1:8123/index.html#clipboard=8123.abcdef",
      "with space and \"quotes\" and trailing backslash\\",
      "中文 参数",
  };
  for (const auto& argument : arguments) {
    SCOPED_TRACE(argument);
    const auto status = run_client_and_wait(shell_, argument);
    ASSERT_THAT(status, IsOk());
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(status->signalled);
    // The runs share one record file, so the comparison covers the whole content: text left from
    // the previous argument would fail it.
    EXPECT_THAT(read_whole_file(record_),
                IsOkAndHolds(argument + "\nstdin:char\nstdout:char\n"));
  }
}

TEST_F(ClientProcess, ReportsTheShellsExitCode) {
  // The first element spells out std::pair because the bare braces after it take their type from
  // it. The code is a signed int, so the Windows status 0xC000013A (3221225786) arrives as
  // 3221225786 - 4294967296 = -1073741510.
  for (const auto& [text, code] : {std::pair{"3", 3}, {"255", 255}, {"-1073741510", -1073741510}}) {
    SCOPED_TRACE(text);
    testing::set_environment_variable("CLIENT_SHELL_STANDIN_EXIT", text);
    const auto status = run_client_and_wait(shell_, "x");
    ASSERT_THAT(status, IsOk());
    EXPECT_EQ(status->code, code);
    EXPECT_EQ(describe(*status), std::string("exit status ") + text);
  }
}

TEST_F(ClientProcess, FailsWhenTheShellIsMissing) {
  EXPECT_THAT(run_client_and_wait(folder_ / "Missing.exe", "x"),
              HasErrorCondition(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace clipboard_host::platform
