// Process entry on Linux and other POSIX systems.
#include "clipboard-host/launcher/run.hpp"
#include "clipboard-host/platform/message_box.hpp"

#include <csignal>
#include <exception>

int main() {
  using namespace clipboard_host;
  // Ctrl-C in the terminal reaches the client shell too; the launcher waits for the shell to
  // end and then ends as after any exit of the shell, instead of dying on the signal.
  std::signal(SIGINT, SIG_IGN);
  try {
    const auto outcome = launcher::run();
    if (outcome) return 0;
    platform::show_error_box(launcher::launch_failure_caption,
                             launcher::launch_failure_text(outcome.error()));
  } catch (const std::exception& failure) {
    platform::show_error_box(launcher::launch_failure_caption,
                             launcher::launch_failure_text(launcher::launch_error{failure.what()}));
  }
  return 1;
}
