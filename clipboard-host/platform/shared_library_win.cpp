#include "clipboard-host/platform/shared_library.hpp"

#include "clipboard-host/platform/windows.hpp"

#include <system_error>

namespace clipboard_host::platform {
namespace {

// The module, or null when it cannot be loaded.
HMODULE load(const wchar_t* name, DWORD search_flags) {
  // A library that fails to load is reported by the return value, never by a dialog box that
  // would wait for a user who is not there.
  DWORD previous_mode = 0;
  const bool mode_set =
      ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode) != 0;
  HMODULE module = ::LoadLibraryExW(name, nullptr, search_flags);
  if (mode_set) ::SetThreadErrorMode(previous_mode, nullptr);
  return module;
}

}  // namespace

std::optional<shared_library> shared_library::open(const char* file_name) {
  // Only the system's own folder: a DLL of the same name in the current folder or on PATH is
  // never picked up instead.
  const std::wstring name = win::widen(file_name);
  HMODULE module = load(name.c_str(), LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return std::nullopt;
  return shared_library(module);
}

std::optional<shared_library> shared_library::open_at(const std::filesystem::path& path) {
  // The search flags below need a full path. The library's own imports are then looked for in
  // its folder and in System32, never in the current folder or on PATH.
  std::error_code error;
  const auto full_path = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  HMODULE module =
      load(full_path.c_str(), LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return std::nullopt;
  return shared_library(module);
}

shared_library::~shared_library() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

void* shared_library::symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace clipboard_host::platform
