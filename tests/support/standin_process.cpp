#include "tests/support/standin_process.hpp"

#include "clipboard-host/platform/spawn_posix.hpp"
#include "tests/support/spawn_child.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <utility>

namespace clipboard_host::testing {

std::filesystem::path standin_directory() { return CLIPBOARD_HOST_STANDIN_DIR; }

result<standin_process> standin_process::start(const std::filesystem::path& script,
                                               const std::vector<std::string>& arguments) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps these descriptors out of spawned programs; the copies that adddup2 makes
  // as 0 and 1 lack the flag, so the child gets just those.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return last_errno();
  platform::unique_fd in_read(in_pipe[0]), in_write(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return last_errno();
  platform::unique_fd out_read(out_pipe[0]), out_write(out_pipe[1]);

  platform::spawn_settings settings;
  ::posix_spawn_file_actions_adddup2(settings.actions(), in_read.get(), 0);
  ::posix_spawn_file_actions_adddup2(settings.actions(), out_write.get(), 1);

  std::vector<std::string> argv{"python3", script.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto pid = spawn_child(argv, settings);
  if (!pid) return pid.error();

  standin_process process;
  // From here on the object owns the child, so each early return below also kills and reaps it
  // through the destructor.
  process.pid_ = *pid;
  process.stdin_fd_ = in_write.release();
  process.stdout_fd_ = out_read.release();
  // The child holds its own copies; ours would keep its output pipe open after it dies.
  in_read.reset();
  out_write.reset();

  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + event_limit;
  // A read may deliver only part of the line, so the pieces are joined until a newline shows up:
  // "80" followed by "81\n" gives port 8081.
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return make_error_code(boost::system::errc::timed_out);
    pollfd ready{process.stdout_fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return last_errno();
    }
    char buffer[64];
    const ssize_t got = ::read(process.stdout_fd_, buffer, sizeof buffer);
    // Zero bytes means end of file: the output was closed, for instance because the script exited,
    // before a full line came.
    if (got == 0) return make_error_code(boost::system::errc::protocol_error);
    if (got > 0) line.append(buffer, static_cast<std::size_t>(got));
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.find('\n'), port);
  // The number is parsed as unsigned and checked before it is narrowed: 70000 would otherwise wrap
  // to 4464 in 16 bits.
  if (ec != std::errc() || port == 0 || port > 65535) {
    return make_error_code(boost::system::errc::protocol_error);
  }
  process.port_ = static_cast<std::uint16_t>(port);
  return process;
}

// The source is left with -1 for its process and descriptors, so its destructor has nothing to
// kill or close.
standin_process::standin_process(standin_process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      port_(other.port_) {}

standin_process& standin_process::operator=(standin_process&& other) noexcept {
  if (this != &other) {
    // The child held so far must be ended first, since its id and descriptors are overwritten
    // next.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

standin_process::~standin_process() { stop(); }

// Each member is set to -1 once dealt with, so a repeated call does nothing. The waitpid after the
// kill reaps the child, which would otherwise stay as a zombie until this process ends.
void standin_process::stop() noexcept {
  if (stdin_fd_ >= 0) ::close(std::exchange(stdin_fd_, -1));
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) ::close(std::exchange(stdout_fd_, -1));
}

result<standin_process> start_http_standin(const boost::json::object& scenario,
                                           const std::filesystem::path& record,
                                           std::uint16_t port) {
  // The scenario travels as JSON text in a single argument; no shell is involved, so it needs no
  // quoting.
  std::vector<std::string> arguments = {"--scenario", boost::json::serialize(scenario), "--record",
                                        record.string()};
  if (port != 0) {
    arguments.push_back("--port");
    arguments.push_back(std::to_string(port));
  }
  return standin_process::start(standin_directory() / "http_standin.py", arguments);
}

result<int> run_program(const std::vector<std::string>& argv) {
  platform::spawn_settings settings;
  ::posix_spawn_file_actions_addopen(settings.actions(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(settings.actions(), 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(settings.actions(), 2, "/dev/null", O_WRONLY, 0);
  auto pid = spawn_child(argv, settings);
  if (!pid) return pid.error();
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return last_errno();
  }
  // Follows the shell's convention for a death by signal: SIGKILL (9) gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<boost::json::object> read_records(const std::filesystem::path& file) {
  std::vector<boost::json::object> records;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    boost::system::error_code ec;
    auto value = boost::json::parse(line, ec);
    // A line caught half written fails to parse and is left out; a later read of the file can pick
    // it up whole. A file that can't be opened yields an empty list.
    if (ec) continue;
    if (auto* object = value.if_object()) records.push_back(std::move(*object));
  }
  return records;
}

std::vector<boost::json::object> wait_for_records(
    const std::filesystem::path& file,
    const std::function<bool(const std::vector<boost::json::object>&)>& done,
    std::chrono::milliseconds limit) {
  std::vector<boost::json::object> records;
  wait_until(
      [&] {
        // The whole list is replaced on each try, so `done` judges all records so far, not only
        // new ones. When the limit passes the list is still returned, so callers must check its
        // contents themselves.
        records = read_records(file);
        return done(records);
      },
      limit);
  return records;
}

std::vector<boost::json::object> records_of(const std::vector<boost::json::object>& records,
                                            std::string_view event) {
  std::vector<boost::json::object> matching;
  for (const auto& record : records) {
    const auto* found = record.if_contains("event");
    const auto* text = found != nullptr ? found->if_string() : nullptr;
    if (text != nullptr && *text == event) matching.push_back(record);
  }
  return matching;
}

std::string record_text(const boost::json::object& record, std::string_view key) {
  const auto* value = record.if_contains(key);
  const auto* text = value != nullptr ? value->if_string() : nullptr;
  return text != nullptr ? std::string(*text) : std::string();
}

// Headers are expected as an array of [name, value] pairs; entries of another shape are passed
// over. The first match wins and case counts, so "Host" doesn't find "host".
std::string record_header(const boost::json::object& request, std::string_view name) {
  const auto* headers = request.if_contains("headers");
  const auto* list = headers != nullptr ? headers->if_array() : nullptr;
  if (list == nullptr) return {};
  for (const auto& pair : *list) {
    const auto* entry = pair.if_array();
    if (entry == nullptr || entry->size() != 2) continue;
    const auto* key = (*entry)[0].if_string();
    const auto* value = (*entry)[1].if_string();
    if (key != nullptr && value != nullptr && *key == name) return std::string(*value);
  }
  return {};
}

}  // namespace clipboard_host::testing
