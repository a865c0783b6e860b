/*
 * Starts a program with one argument and three separate null-device streams, then blocks until it
 * exits and returns its code. The stream handles are inheritable, and a handle list passed through
 * the extended startup information narrows inheritance to just those three. The handles and the
 * list must therefore stay alive until CreateProcessW has returned.
 */
#include "clipboard-host/platform/client_shell_process.hpp"

#include "clipboard-host/platform/command_line.hpp"
#include "clipboard-host/platform/inherited_handles_win.hpp"
#include "clipboard-host/platform/windows.hpp"

#include <array>

namespace clipboard_host::platform {
namespace {

// One handle per standard stream: a handle list must not name one handle twice.
win::unique_handle open_null_device(DWORD access) {
  // A handle has to be inheritable before it may go on a handle list; the list only narrows what
  // is inherited.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return win::unique_handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

result<exit_status> run_client_shell_and_wait(const std::filesystem::path& program,
                                              const std::string& argument) {
  const auto null_input = open_null_device(GENERIC_READ);
  const auto null_output = open_null_device(GENERIC_WRITE);
  const auto null_error = open_null_device(GENERIC_WRITE);
  if (!null_input || !null_output || !null_error) return win::last_error();

  // The shell inherits its three streams and nothing else: not the listener, whose port would
  // otherwise stay taken by a shell that outlives the launcher.
  std::array<HANDLE, 3> inherited{null_input.get(), null_output.get(), null_error.get()};
  win::inherited_handles attributes;
  if (auto ok = attributes.init(inherited); !ok) return ok.error();

  const std::string program_text = win::narrow(program.native());
  const std::array<std::string, 1> arguments{argument};
  std::wstring command_line =
      win::widen(make_windows_command_line(program_text, std::span(arguments)));

  STARTUPINFOEXW startup{};
  // The size of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT below; together they
  // make CreateProcessW look at lpAttributeList.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input.get();
  startup.StartupInfo.hStdOutput = null_output.get();
  startup.StartupInfo.hStdError = null_error.get();
  startup.lpAttributeList = attributes.get();
  PROCESS_INFORMATION process{};
  // Handle inheritance stays TRUE even with a handle list, which CreateProcessW would otherwise
  // reject.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                        &process)) {
    return win::last_error();
  }
  win::unique_handle process_handle(process.hProcess);
  win::unique_handle thread_handle(process.hThread);

  if (::WaitForSingleObject(process_handle.get(), INFINITE) != WAIT_OBJECT_0) {
    return win::last_error();
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_handle.get(), &code)) return win::last_error();
  // The cast keeps the 32 bits: 0xC0000005 is stored as -1073741819, and describe() casts it back
  // to unsigned before printing it in hexadecimal.
  return exit_status{static_cast<int>(code), false};
}

}  // namespace clipboard_host::platform
