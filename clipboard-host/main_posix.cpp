// Process entry on Linux and other POSIX systems.
#include "clipboard-host/launcher/run.hpp"
#include "clipboard-host/platform/memory_privacy.hpp"

#include <csignal>

int main() {
  // Before the token exists. A failure leaves the process as it was, which is no reason not to
  // start.
  (void)clipboard_host::platform::keep_memory_private();
  // Ctrl-C in the terminal reaches the client shell too; the launcher waits for the shell to
  // end and then ends as after any exit of the shell, instead of dying on the signal.
  std::signal(SIGINT, SIG_IGN);
  // A page that closes its connection while an answer is still being sent must not end the
  // program: every socket write, sendfile included, then fails with EPIPE as a value instead.
  // Children get the default disposition back when they are started.
  std::signal(SIGPIPE, SIG_IGN);
  return clipboard_host::launcher::run_and_report();
}
