// Stand-in for powershell.exe in the Windows tests of the child runner, built as a console
// program named powershell.exe. Its first argument says what to do:
//   echo CODE       writes "window=<visible|hidden> show=<wShowWindow>\n" and then its whole
//                   standard input, unchanged, to standard output; exits with CODE
//   sleep PIDFILE   writes its process id to PIDFILE and sleeps for a minute
//   flood           writes to standard output until the pipe breaks
//   handles         writes "inherited=<handles>\n" (see inherited_handles_win.hpp) to standard
//                   output; exits with 0
// The standard handles are used raw: the C runtime's text mode would turn "\r\n" into "\n".
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// CommandLineToArgvW.
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "tests/support/standin/inherited_handles_win.hpp"

namespace {

bool write_all(HANDLE out, const std::string& bytes) {
  DWORD written = 0;
  for (std::size_t done = 0; done < bytes.size(); done += written) {
    if (!::WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                     nullptr)) {
      return false;
    }
  }
  return true;
}

int echo(int code) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  const HWND console = ::GetConsoleWindow();
  std::string text = std::string("window=") +
                     (console != nullptr && ::IsWindowVisible(console) ? "visible" : "hidden") +
                     " show=" + std::to_string(startup.wShowWindow) + "\n";
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  write_all(::GetStdHandle(STD_OUTPUT_HANDLE), text);
  return code;
}

int sleep_with_pid_file(const wchar_t* pid_file) {
  const std::string pid = std::to_string(::GetCurrentProcessId());
  const HANDLE file = ::CreateFileW(pid_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    write_all(file, pid);
    ::CloseHandle(file);
  }
  ::Sleep(60 * 1000);
  return 0;
}

int flood() {
  const std::string block(64 * 1024, 'x');
  while (write_all(::GetStdHandle(STD_OUTPUT_HANDLE), block)) {
  }
  return 0;
}

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 100;
  const std::wstring mode = argv[1];
  int code = 101;
  if (mode == L"echo" && argc == 3)
    code = echo(static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
  if (mode == L"sleep" && argc == 3) code = sleep_with_pid_file(argv[2]);
  if (mode == L"flood") code = flood();
  if (mode == L"handles") {
    code = write_all(::GetStdHandle(STD_OUTPUT_HANDLE),
                     "inherited=" + standin::describe_inherited_handles() + "\n")
               ? 0
               : 102;
  }
  ::LocalFree(argv);
  return code;
}
