#include "clipboard-host/platform/child_process.hpp"

#include "clipboard-host/platform/child_process_limits.hpp"
#include "clipboard-host/platform/spawn_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace clipboard_host::platform {
namespace {

using std::chrono::steady_clock;

error_code from_errno(int value) { return error_code(value, boost::system::generic_category()); }

struct pipe_ends {
  unique_fd read;
  unique_fd write;
};

// Both ends close on exec; the child gets its ends through dup2, which clears that flag.
result<pipe_ends> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return from_errno(errno);
  return pipe_ends{unique_fd(fds[0]), unique_fd(fds[1])};
}

result<void> set_nonblocking(const unique_fd& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return from_errno(errno);
  return {};
}

// Standard streams from the pipes and the null device, nothing else inherited, and a process
// group of its own so that one kill reaches whatever the child starts.
result<void> prepare_spawn(spawn_settings& settings, const pipe_ends& input,
                           const pipe_ends& output) {
  auto* actions = settings.actions();
  if (const int rc = ::posix_spawn_file_actions_adddup2(actions, input.read.get(), 0); rc != 0) {
    return from_errno(rc);
  }
  if (const int rc = ::posix_spawn_file_actions_adddup2(actions, output.write.get(), 1); rc != 0) {
    return from_errno(rc);
  }
  if (const int rc = ::posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
      rc != 0) {
    return from_errno(rc);
  }
  if (const int rc = settings.close_descriptors_from(3); rc != 0) return from_errno(rc);

  auto* attributes = settings.attributes();
  // Signals this process ignores (the terminal's interrupt, broken pipes) would stay ignored
  // in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&defaults, signal);
  sigset_t none;
  sigemptyset(&none);
  if (const int rc = ::posix_spawnattr_setsigdefault(attributes, &defaults); rc != 0) {
    return from_errno(rc);
  }
  if (const int rc = ::posix_spawnattr_setsigmask(attributes, &none); rc != 0) {
    return from_errno(rc);
  }
  if (const int rc = ::posix_spawnattr_setpgroup(attributes, 0); rc != 0) return from_errno(rc);
  if (const int rc = ::posix_spawnattr_setflags(
          attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
      rc != 0) {
    return from_errno(rc);
  }
  return {};
}

// Blocks SIGPIPE on this thread while the child's input is written, so that a child that exits
// without reading gives EPIPE instead of ending this process; a SIGPIPE raised meanwhile is
// consumed before the previous mask returns.
class sigpipe_blocked {
 public:
  sigpipe_blocked() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
  }
  ~sigpipe_blocked() {
    if (!was_pending_) {
      sigset_t pending;
      sigemptyset(&pending);
      ::sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{};
        while (::sigtimedwait(&pipe_signal_, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  sigpipe_blocked(const sigpipe_blocked&) = delete;
  sigpipe_blocked& operator=(const sigpipe_blocked&) = delete;

 private:
  sigset_t pipe_signal_;
  sigset_t previous_;
  bool was_pending_ = false;
};

// The started child. Unless reaped by finish(), it is killed with its process group and reaped
// when this goes away, so that no path leaves it running or a zombie.
class child_guard {
 public:
  explicit child_guard(pid_t pid) : pid_(pid) {}
  child_guard(child_guard&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ~child_guard() {
    if (pid_ > 0) {
      kill_group();
      (void)reap();
    }
  }
  child_guard(const child_guard&) = delete;
  child_guard& operator=(const child_guard&) = delete;
  child_guard& operator=(child_guard&&) = delete;

  // True once the child has ended. It stays unreaped, so its id (and its group's) cannot be
  // reused before the group is killed.
  bool has_ended() const {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return true;
    }
    return info.si_pid != 0;
  }

  // Kills what the ended child left behind in its group and reaps the child.
  result<exit_status> finish() {
    kill_group();
    return reap();
  }

 private:
  void kill_group() const { ::kill(-pid_, SIGKILL); }

  result<exit_status> reap() {
    int status = 0;
    const pid_t pid = std::exchange(pid_, -1);
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return from_errno(errno);
    }
    if (WIFSIGNALED(status)) return exit_status{WTERMSIG(status), true};
    return exit_status{WEXITSTATUS(status), false};
  }

  pid_t pid_;
};

int poll_timeout(steady_clock::time_point deadline, long long cap) {
  return static_cast<int>(detail::wait_milliseconds(deadline, steady_clock::now(), cap));
}

// A started child and this process's ends of its standard input and output, both
// non-blocking: a child that never reads its input cannot stall us. The child goes (killed
// unless reaped) before the pipes close.
struct running_child {
  unique_fd input;
  unique_fd output;
  child_guard process;
};

// Starts the program with its standard streams on fresh pipes.
result<running_child> spawn_child(const child_process_options& options) {
  auto input = make_pipe();
  if (!input) return input.error();
  auto output = make_pipe();
  if (!output) return output.error();
  if (auto ok = set_nonblocking(input->write); !ok) return ok.error();
  if (auto ok = set_nonblocking(output->read); !ok) return ok.error();

  spawn_settings settings;
  if (auto ok = prepare_spawn(settings, *input, *output); !ok) return ok.error();
  std::vector<std::string> argument_texts;
  argument_texts.reserve(options.arguments.size() + 1);
  argument_texts.push_back(options.program.string());
  argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (auto& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, argument_texts.front().c_str(), settings.actions(),
                                   settings.attributes(), argv.data(), environ);
      rc != 0) {
    return from_errno(rc);
  }
  // The child's ends close here, with the pipes.
  return running_child{std::move(input->write), std::move(output->read), child_guard(pid)};
}

// Writes the child's input and reads its output until the output is complete, that is until
// every holder of its write end (the child and what it started) has closed it. `wake` becomes
// readable on cancellation.
result<std::string> pump_child(running_child& child, const child_process_options& options,
                               const unique_fd& wake) {
  const sigpipe_blocked no_sigpipe;
  std::string_view unwritten = options.standard_input;
  if (unwritten.empty()) child.input.reset();
  detail::output_capture captured(options.output_limit);
  std::array<char, 64 * 1024> chunk;

  while (child.output) {
    const int timeout = poll_timeout(options.deadline, INT_MAX);
    if (timeout == 0) return child_process_errc::deadline_reached;
    std::array<pollfd, 3> fds{};
    fds[0] = {wake.get(), POLLIN, 0};
    fds[1] = {child.output.get(), POLLIN, 0};
    fds[2] = {child.input.get(), POLLOUT, 0};
    const nfds_t count = child.input ? 3 : 2;
    if (::poll(fds.data(), count, timeout) < 0) {
      if (errno == EINTR) continue;
      return from_errno(errno);
    }
    if (fds[0].revents != 0) return child_process_errc::cancelled;

    if (count == 3 && fds[2].revents != 0) {
      const ssize_t written = ::write(child.input.get(), unwritten.data(), unwritten.size());
      if (written > 0) {
        unwritten.remove_prefix(static_cast<std::size_t>(written));
        if (unwritten.empty()) child.input.reset();
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // The child closed its input (EPIPE): it wants no more of it.
        child.input.reset();
      }
    }

    if (fds[1].revents != 0) {
      const ssize_t got = ::read(child.output.get(), chunk.data(), chunk.size());
      if (got > 0) {
        if (!captured.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
          return child_process_errc::output_too_large;
        }
      } else if (got == 0) {
        child.output.reset();
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return from_errno(errno);
      }
    }
  }
  child.input.reset();
  return captured.take();
}

// Waits for the child, whose output is complete, to end (it usually ends at the same moment),
// then kills what it left in its group and reaps it.
result<exit_status> reap_child(running_child& child, const child_process_options& options,
                               const unique_fd& wake) {
  long long pause_ms = 1;
  while (!child.process.has_ended()) {
    const int timeout = poll_timeout(options.deadline, pause_ms);
    if (timeout == 0) return child_process_errc::deadline_reached;
    pollfd woken{wake.get(), POLLIN, 0};
    if (::poll(&woken, 1, timeout) > 0) return child_process_errc::cancelled;
    pause_ms = std::min<long long>(pause_ms * 2, 50);
  }
  return child.process.finish();
}

}  // namespace

result<child_process_outcome> run_child_process(const child_process_options& options) {
  if (options.cancelled.cancelled()) return child_process_errc::cancelled;

  // Cancellation arrives on another thread; one byte in this pipe wakes the waits below.
  auto wake = make_pipe();
  if (!wake) return wake.error();
  if (auto ok = set_nonblocking(wake->write); !ok) return ok.error();
  const auto registration = options.cancelled.on_cancel([fd = wake->write.get()] {
    const char byte = 1;
    (void)!::write(fd, &byte, 1);
  });

  auto child = spawn_child(options);
  if (!child) return child.error();
  auto output = pump_child(*child, options, wake->read);
  if (!output) return output.error();
  auto status = reap_child(*child, options, wake->read);
  if (!status) return status.error();
  return child_process_outcome{*status, std::move(*output)};
}

}  // namespace clipboard_host::platform
