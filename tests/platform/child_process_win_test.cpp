// The child runner through CreateProcessW with a stand-in powershell.exe: a hidden window, the
// input line on its standard input, its exit code, the deadline kill, the output cap and a
// missing program.
#include "clipboard-host/platform/child_process.hpp"

#include "clipboard-host/platform/executable.hpp"
#include "clipboard-host/platform/files.hpp"
#include "clipboard-host/platform/windows.hpp"
#include "tests/platform/child_process_outcome_printer.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

namespace clipboard_host::platform {

namespace {

using namespace std::chrono_literals;
using testing::HasError;
using testing::HasErrorCondition;
using testing::IsOk;

class ChildProcessWin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    const auto self = executable_path();
    ASSERT_THAT(self, IsOk());
    standin_ = self->parent_path() / "powershell-standin" / "powershell.exe";
    ASSERT_TRUE(std::filesystem::exists(standin_)) << standin_.string();
  }

  child_process_options run(std::vector<std::string> arguments, std::string input = {},
                            std::chrono::milliseconds time_limit = 30s) const {
    child_process_options options;
    options.program = standin_;
    options.arguments = std::move(arguments);
    options.standard_input = std::move(input);
    options.deadline = std::chrono::steady_clock::now() + time_limit;
    return options;
  }

  testing::scratch_directory scratch_;
  std::filesystem::path standin_;
};

TEST_F(ChildProcessWin, HidesTheWindowFeedsTheInputAndReportsTheExitCode) {
  const std::string input = "{\"monitor\":\"张三\",\"kind\":\"direct\"}\r\nsecond line\n";
  const auto outcome = run_child_process(run({"echo", "7"}, input));
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->status.code, 7);
  EXPECT_EQ(outcome->standard_output, "window=hidden show=0\n" + input);
}

TEST_F(ChildProcessWin, TheChildInheritsItsThreeStreamsAndNothingElse) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const win::unique_handle event(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const auto outcome = run_child_process(run({"handles"}));
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->status.code, 0);
  // Input and output pipes, and the null device for errors.
  EXPECT_EQ(outcome->standard_output, "inherited=File:char File:pipe File:pipe\n");
}

TEST_F(ChildProcessWin, KillsAChildThatSleepsPastTheDeadline) {
  const auto pid_file = scratch_.path() / "pid";
  EXPECT_THAT(run_child_process(run({"sleep", pid_file.string()}, {}, 1s)),
              HasError(child_process_errc::deadline_reached));

  // Under a busy Wine the deadline may come before the child has written its id: then there
  // is no id to check, and the error above is what shows the kill.
  const auto pid = read_whole_file(pid_file);
  if (!pid || pid->empty()) return;
  const win::unique_handle process(::OpenProcess(
      SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(pid->c_str(), nullptr, 10))));
  // Either gone already, or ended: the runner waits for the kill to finish.
  if (process) {
    EXPECT_EQ(::WaitForSingleObject(process.get(), 0), WAIT_OBJECT_0);
  }
}

TEST_F(ChildProcessWin, OutputPastTheLimitEndsTheChild) {
  auto options = run({"flood"});
  options.output_limit = 256 * 1024;
  EXPECT_THAT(run_child_process(options), HasError(child_process_errc::output_too_large));
}

TEST_F(ChildProcessWin, AMissingProgramIsTheSystemsError) {
  auto options = run({"echo", "0"});
  options.program = scratch_.path() / "powershell.exe";
  EXPECT_THAT(run_child_process(options), HasErrorCondition(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace clipboard_host::platform
