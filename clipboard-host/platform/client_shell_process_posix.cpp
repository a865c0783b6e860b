#include "clipboard-host/platform/client_shell_process.hpp"

#include "clipboard-host/platform/spawn_posix.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace clipboard_host::platform {
namespace {

error_code from_errno(int value) { return error_code(value, boost::system::system_category()); }

}  // namespace

result<exit_status> run_client_shell_and_wait(const std::filesystem::path& program,
                                              const std::string& argument) {
  spawn_settings settings;
  // Standard output stays the launcher's: the Linux stand-in shell says there where the page is
  // (this process is not dumpable, so the shell could not open it through /proc).
  for (const int fd : {0, 2}) {
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    if (const int rc =
            posix_spawn_file_actions_addopen(settings.actions(), fd, "/dev/null", flags, 0);
        rc != 0) {
      return from_errno(rc);
    }
  }
  // Nothing else: the listener and its connections stay with the launcher.
  if (const int rc = settings.close_descriptors_from(3); rc != 0) return from_errno(rc);
  // The launcher ignores the terminal's interrupt while it waits, and broken pipes for good; the
  // shell must inherit neither.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(settings.attributes(), &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(settings.attributes(), &none);
  posix_spawnattr_setflags(settings.attributes(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program_text = program.string();
  std::string argument_text = argument;
  char* argv[] = {program_text.data(), argument_text.data(), nullptr};
  pid_t pid = 0;
  if (const int rc = posix_spawn(&pid, program_text.c_str(), settings.actions(),
                                 settings.attributes(), argv, environ);
      rc != 0) {
    return from_errno(rc);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return from_errno(errno);
  }
  if (WIFSIGNALED(status)) return exit_status{WTERMSIG(status), true};
  return exit_status{WEXITSTATUS(status), false};
}

}  // namespace clipboard_host::platform
