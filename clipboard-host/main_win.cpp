// Process entry on Windows: a GUI-subsystem program without a console.
#include "clipboard-host/launcher/run.hpp"
#include "clipboard-host/platform/windows.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return clipboard_host::launcher::run_and_report();
}
