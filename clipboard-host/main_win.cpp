// Process entry on Windows: a GUI-subsystem program without a console.
#include "clipboard-host/launcher/run.hpp"
#include "clipboard-host/platform/message_box.hpp"
#include "clipboard-host/platform/windows.hpp"

#include <exception>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace clipboard_host;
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
