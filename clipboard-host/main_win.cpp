// Process entry on Windows: a GUI-subsystem program without a console.
#include "clipboard-host/launcher/run.hpp"
#include "clipboard-host/platform/memory_privacy.hpp"
#include "clipboard-host/platform/windows.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before the token exists. A failure leaves the process as it was, which is no reason not to
  // start.
  (void)clipboard_host::platform::keep_memory_private();
  return clipboard_host::launcher::run_and_report();
}
