/*
 * Runs a program with one argument, its standard streams on the null device, and blocks until it
 * exits. The handles are opened first, then the command line is built, the process started and
 * waited for, and its exit code read. A Windows call that fails along the way ends the run with
 * its last error.
 */
#include "clipboard-host/platform/client_process.hpp"

#include "clipboard-host/platform/command_line.hpp"
#include "clipboard-host/platform/windows.hpp"

#include <array>

namespace clipboard_host::platform {

result<exit_status> run_client_and_wait(const std::filesystem::path& program,
                                        const std::string& argument) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  win::unique_handle null_input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              &inheritable, OPEN_EXISTING, 0, nullptr));
  win::unique_handle null_output(::CreateFileW(L"NUL", GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                               OPEN_EXISTING, 0, nullptr));
  if (!null_input || !null_output) return win::last_error();

  const std::string program_text = win::narrow(program.native());
  const std::array<std::string, 1> arguments{argument};
  // Must be a writable buffer: CreateProcessW may modify the command line in place, which a string
  // literal or const text would not allow.
  std::wstring command_line =
      win::widen(make_windows_command_line(program_text, std::span(arguments)));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input.get();
  startup.hStdOutput = null_output.get();
  startup.hStdError = null_output.get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return win::last_error();
  }
  win::unique_handle process_handle(process.hProcess);
  win::unique_handle thread_handle(process.hThread);

  // No time limit applies. The exit code is read only after this wait, since a running process
  // reports STILL_ACTIVE (259) instead.
  if (::WaitForSingleObject(process_handle.get(), INFINITE) != WAIT_OBJECT_0) {
    return win::last_error();
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_handle.get(), &code)) return win::last_error();
  return exit_status{static_cast<int>(code), false};
}

}  // namespace clipboard_host::platform
