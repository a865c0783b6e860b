#include "tests/clipboard/x_display.hpp"

#include "clipboard-host/platform/spawn_posix.hpp"
#include "tests/support/spawn_child.hpp"
#include "tests/support/waiting.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace clipboard_host::testing {
namespace {

// Starts `argv` with standard input from `input` (or /dev/null), its output discarded, and
// descriptor `pass_fd` (when not -1) as `as_fd`.
result<pid_t> spawn(const std::vector<std::string>& argv, const std::filesystem::path& input,
                    int pass_fd, int as_fd) {
  platform::spawn_settings settings;
  auto* actions = settings.actions();
  const std::string input_path = input.empty() ? "/dev/null" : input.string();
  ::posix_spawn_file_actions_addopen(actions, 0, input_path.c_str(), O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
  if (pass_fd >= 0) ::posix_spawn_file_actions_adddup2(actions, pass_fd, as_fd);
  return spawn_child(argv, settings);
}

}  // namespace

result<child_process> child_process::start(const std::vector<std::string>& argv,
                                           const std::filesystem::path& input) {
  auto pid = spawn(argv, input, -1, -1);
  if (!pid) return pid.error();
  return child_process(*pid);
}

child_process::child_process(child_process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)) {}

child_process& child_process::operator=(child_process&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

child_process::~child_process() { stop(); }

void child_process::suspend() const {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void child_process::stop() noexcept {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

result<x_display> start_xvfb() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_errno();
  const platform::unique_fd read_end(fds[0]);
  platform::unique_fd write_end(fds[1]);
  // The server writes its display number to descriptor 3; a copy above the standard ones
  // keeps dup2 from meeting itself.
  platform::unique_fd passed(::fcntl(write_end.get(), F_DUPFD_CLOEXEC, 10));
  if (passed.get() < 0) return last_errno();

  // -noreset: by default the server resets whenever its last client disconnects, and a
  // connection made during the reset fails; tests open and close connections all the time.
  auto pid = spawn(
      {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "320x240x24"}, {},
      passed.get(), 3);
  if (!pid) return pid.error();
  x_display display{child_process(*pid), {}};
  // Only the server may hold the write end now, so that its exit ends our read.
  write_end.reset();
  passed.reset();

  std::string line;
  const auto until = std::chrono::steady_clock::now() + event_limit;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return make_error_code(boost::system::errc::timed_out);
    pollfd ready{read_end.get(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return last_errno();
    }
    char buffer[32];
    const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
    if (got == 0) return make_error_code(boost::system::errc::protocol_error);
    if (got > 0) line.append(buffer, static_cast<std::size_t>(got));
  }
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.find('\n'), number);
  if (ec != std::errc()) return make_error_code(boost::system::errc::protocol_error);
  display.name = ":" + std::to_string(number);
  return display;
}

bool program_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path folder(rest.substr(0, colon));
    if (::access((folder / program).c_str(), X_OK) == 0) return true;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

}  // namespace clipboard_host::testing
