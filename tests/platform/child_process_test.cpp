// The child runner with real children: /bin/sh scripts that echo, exit, ignore their input,
// sleep past the deadline, start children of their own or flood their output.
#include "clipboard-host/platform/child_process.hpp"

#include "clipboard-host/platform/spawn_posix.hpp"
#include "tests/platform/child_process_outcome_printer.hpp"
#include "tests/support/process_checks.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace clipboard_host::platform {

namespace {

using namespace std::chrono_literals;
using testing::children_are_gone;
using testing::HasError;
using testing::IsOk;
using testing::process_is_gone;
using testing::read_pid_file;
using testing::scratch_directory;
using testing::wait_for_file;

// `script` run by /bin/sh -c, with the given input and a deadline from now.
child_process_options shell(std::string script, std::string input = {},
                            std::chrono::milliseconds time_limit = 30s) {
  child_process_options options;
  options.program = "/bin/sh";
  options.arguments = {"-c", std::move(script)};
  options.standard_input = std::move(input);
  options.deadline = std::chrono::steady_clock::now() + time_limit;
  return options;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

TEST(ChildProcess, EchoesItsInputAndReportsItsExitCode) {
  const struct {
    std::string script;
    std::string input;
    int code;
    std::string output;
  } cases[] = {
      {"cat", "one line\n", 0, "one line\n"},
      {"cat; exit 3", "bytes \x01\xff without newline", 3, "bytes \x01\xff without newline"},
      {"exit 255", "", 255, ""},
      {"echo to-error >&2; echo to-output", "", 0, "to-output\n"},
      {"wc -c", std::string(1 << 20, 'x'), 0, "1048576\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto outcome = run_child_process(shell(c.script, c.input));
    ASSERT_THAT(outcome, IsOk());
    EXPECT_FALSE(outcome->status.signalled);
    EXPECT_EQ(outcome->status.code, c.code);
    EXPECT_EQ(outcome->standard_output, c.output);
  }
}

TEST(ChildProcess, PassesArgumentsAsTheyAreWithoutAShell) {
  child_process_options options;
  options.program = "/usr/bin/printf";
  options.arguments = {"[%s]\n", "two words", "$HOME", "\"quoted\"", "; exit 1", "", "张三"};
  options.deadline = std::chrono::steady_clock::now() + 30s;
  const auto outcome = run_child_process(options);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->status.code, 0);
  EXPECT_EQ(outcome->standard_output,
            "[two words]\n[$HOME]\n[\"quoted\"]\n[; exit 1]\n[]\n[张三]\n");
}

TEST(ChildProcess, InheritsItsThreeStreamsAndNothingElse) {
  // Made without close-on-exec, as Asio makes its sockets.
  const unique_fd socket(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(socket);
  const std::string fd = std::to_string(socket.get());
  // [ is built into the shell, so only the shell's own descriptors are looked at.
  const auto outcome = run_child_process(
      shell("for fd in 0 1 2 " + fd + "; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done"));
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->standard_output, "0 1 2 ");
}

TEST(ChildProcess, CollectsLargeOutputWhole) {
  const auto outcome = run_child_process(shell("head -c 10485760 /dev/zero"));
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->status.code, 0);
  EXPECT_EQ(outcome->standard_output, std::string(10 * 1024 * 1024, '\0'));
}

TEST(ChildProcess, OutputPastTheLimitKillsTheChild) {
  scratch_directory scratch;
  const auto pid_file = scratch.path() / "pid";
  auto options = shell("echo $$ > " + quoted(pid_file) + "; exec yes");
  options.output_limit = 64 * 1024;
  EXPECT_THAT(run_child_process(options), HasError(child_process_errc::output_too_large));
  EXPECT_TRUE(process_is_gone(read_pid_file(pid_file)));

  // Exactly at the limit is still whole.
  options = shell("head -c 65536 /dev/zero");
  options.output_limit = 64 * 1024;
  EXPECT_THAT(run_child_process(options), IsOk());
}

TEST(ChildProcess, ChildThatExitsWithoutReadingItsInputIsNotWaitedFor) {
  // More input than a pipe holds: writing it all would block for ever. The child closes its
  // input while it still runs, so the next write meets a broken pipe.
  const auto outcome = run_child_process(
      shell("exec <&-; sleep 0.2; echo early; exit 0", std::string(4 << 20, 'x')));
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->status.code, 0);
  EXPECT_EQ(outcome->standard_output, "early\n");
}

TEST(ChildProcess, ReportsAChildEndedByASignal) {
  const auto outcome = run_child_process(shell("kill -9 $$"));
  ASSERT_THAT(outcome, IsOk());
  EXPECT_TRUE(outcome->status.signalled);
  EXPECT_EQ(outcome->status.code, 9);
}

// On a busy machine a short deadline may come before the child has written the ids that these
// tests check; this process then takes over whatever the child started and outlived it, and
// none of that may still run.
void expect_all_gone(const std::vector<std::filesystem::path>& pid_files) {
  for (const auto& file : pid_files) {
    if (const pid_t pid = read_pid_file(file); pid > 0) {
      EXPECT_TRUE(process_is_gone(pid)) << file;
    }
  }
  EXPECT_TRUE(children_are_gone(::getpid()));
}

TEST(ChildProcess, KillsAChildThatSleepsPastTheDeadlineWithWhatItStarted) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  scratch_directory scratch;
  const auto shell_pid = scratch.path() / "shell";
  const auto sleeper_pid = scratch.path() / "sleeper";
  // Ignores a large input, starts a child of its own and waits.
  const auto script =
      "echo $$ > " + quoted(shell_pid) + "; sleep 30 & echo $! > " + quoted(sleeper_pid) + "; wait";
  EXPECT_THAT(run_child_process(shell(script, std::string(4 << 20, 'x'), 500ms)),
              HasError(child_process_errc::deadline_reached));
  expect_all_gone({shell_pid, sleeper_pid});
}

TEST(ChildProcess, DeadlineAlsoEndsAChildThatClosedItsOutputButRunsOn) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  scratch_directory scratch;
  const auto pid_file = scratch.path() / "pid";
  const auto script = "echo $$ > " + quoted(pid_file) + "; echo partial; exec sleep 30 >&-";
  EXPECT_THAT(run_child_process(shell(script, {}, 500ms)),
              HasError(child_process_errc::deadline_reached));
  expect_all_gone({pid_file});
}

TEST(ChildProcess, LeavesNothingBehindWhenTheChildEndsNormally) {
  scratch_directory scratch;
  const auto sleeper_pid = scratch.path() / "sleeper";
  const auto script = "sleep 30 >/dev/null 2>&1 & echo $! > " + quoted(sleeper_pid) + "; echo done";
  const auto outcome = run_child_process(shell(script));
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->standard_output, "done\n");
  EXPECT_TRUE(process_is_gone(read_pid_file(sleeper_pid)));
}

TEST(ChildProcess, CancellationFromAnotherThreadKillsTheChildAtOnce) {
  scratch_directory scratch;
  const auto pid_file = scratch.path() / "pid";
  core::cancel_source cancel;
  // The deadline is far away: only the cancellation can end this run in time for the test.
  auto options = shell("echo $$ > " + quoted(pid_file) + "; exec sleep 60", "input\n", 100s);
  options.cancelled = cancel.token();
  std::thread canceller([&] {
    if (wait_for_file(pid_file)) cancel.cancel();
  });
  const auto outcome = run_child_process(options);
  canceller.join();
  EXPECT_THAT(outcome, HasError(child_process_errc::cancelled));
  EXPECT_TRUE(process_is_gone(read_pid_file(pid_file)));
}

TEST(ChildProcess, StartsNothingWhenAlreadyCancelled) {
  scratch_directory scratch;
  const auto marker = scratch.path() / "started";
  core::cancel_source cancel;
  cancel.cancel();
  auto options = shell("touch " + quoted(marker));
  options.cancelled = cancel.token();
  EXPECT_THAT(run_child_process(options), HasError(child_process_errc::cancelled));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ChildProcess, FailsToStartAProgramThatDoesNotExist) {
  scratch_directory scratch;
  child_process_options options;
  options.program = scratch.path() / "no-such-program";
  options.deadline = std::chrono::steady_clock::now() + 30s;
  EXPECT_THAT(run_child_process(options), HasError(boost::system::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace clipboard_host::platform
