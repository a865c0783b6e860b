// Stand-in for the client shell in Windows tests. Writes one UTF-8 line per argument, then
// "stdin:<type>" and "stdout:<type>" (the handles' file types, "char" for the null device) and
// "inherited:<handles>" (what it was given, see inherited_handles_win.hpp), to the file named
// by CLIENT_SHELL_STANDIN_RECORD, and exits with CLIENT_SHELL_STANDIN_EXIT (default 0). When
// CLIENT_SHELL_STANDIN_WAIT_FOR names a file, it first waits until that file exists, so that a
// test can use the launcher's server while its shell runs.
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

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[2048];
  const DWORD size = ::GetEnvironmentVariableW(name, buffer, 2048);
  if (size == 0 || size >= 2048) return {};
  return std::wstring(buffer, size);
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

std::string file_type(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_DISK:
      return "disk";
    case FILE_TYPE_PIPE:
      return "pipe";
    default:
      return "unknown";
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const std::wstring record = variable(L"CLIENT_SHELL_STANDIN_RECORD");
  if (!record.empty() && argv != nullptr) {
    std::string lines;
    for (int i = 1; i < argc; ++i) lines += utf8(argv[i]) + "\n";
    lines += "stdin:" + file_type(STD_INPUT_HANDLE) + "\n";
    lines += "stdout:" + file_type(STD_OUTPUT_HANDLE) + "\n";
    lines += "inherited:" + standin::describe_inherited_handles() + "\n";
    const HANDLE file = ::CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ::WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
      ::CloseHandle(file);
    }
  }
  if (argv != nullptr) ::LocalFree(argv);
  const std::wstring wait_for = variable(L"CLIENT_SHELL_STANDIN_WAIT_FOR");
  while (!wait_for.empty() && ::GetFileAttributesW(wait_for.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ::Sleep(20);
  }
  return static_cast<int>(std::wcstol(variable(L"CLIENT_SHELL_STANDIN_EXIT").c_str(), nullptr, 10));
}
