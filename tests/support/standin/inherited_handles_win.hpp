// For the Windows stand-ins: which handles this process was given by its parent. Handles that
// a child inherits keep the inherit flag, and nothing that a process opens for itself at its
// start has it, so the inheritable handles are exactly the inherited ones.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// "File:char File:char File:char": the type of each inherited handle (with the file type for
// files: char for a device such as the null device, pipe for a pipe or socket), sorted;
// "unknown" when the system cannot list this process's handles.
inline std::string describe_inherited_handles() {
  // The entry of SystemExtendedHandleInformation (64) and its header.
  struct handle_entry {
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle;
    ULONG access;
    USHORT back_trace;
    USHORT type_index;
    ULONG attributes;
    ULONG reserved;
  };
  struct handle_table {
    ULONG_PTR count;
    ULONG_PTR reserved;
    handle_entry entries[1];
  };
  struct counted_text {
    USHORT length;
    USHORT maximum;
    wchar_t* buffer;
  };
  using query_system = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  using query_object = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto system = reinterpret_cast<query_system>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQuerySystemInformation")));
  const auto object = reinterpret_cast<query_object>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryObject")));
  if (system == nullptr || object == nullptr) return "unknown";

  std::vector<char> table(1 << 20);
  LONG status = 0;
  constexpr LONG info_length_mismatch = static_cast<LONG>(0xC0000004);
  while ((status = system(64, table.data(), static_cast<ULONG>(table.size()), nullptr)) ==
             info_length_mismatch &&
         table.size() < (1u << 28)) {
    table.resize(table.size() * 2);
  }
  if (status != 0) return "unknown";

  std::vector<std::string> kinds;
  const auto& handles = *reinterpret_cast<const handle_table*>(table.data());
  for (ULONG_PTR i = 0; i < handles.count; ++i) {
    const handle_entry& entry = handles.entries[i];
    if (entry.process_id != ::GetCurrentProcessId()) continue;
    const auto handle = reinterpret_cast<HANDLE>(entry.handle);
    DWORD flags = 0;
    if (!::GetHandleInformation(handle, &flags) || !(flags & HANDLE_FLAG_INHERIT)) continue;
    alignas(8) char type_buffer[1024];
    std::string kind = "?";
    // ObjectTypeInformation (2) starts with the type's name.
    if (object(handle, 2, type_buffer, sizeof type_buffer, nullptr) == 0) {
      const auto& name = *reinterpret_cast<const counted_text*>(type_buffer);
      kind.assign(name.buffer, name.buffer + name.length / sizeof(wchar_t));
    }
    if (kind == "File") {
      switch (::GetFileType(handle)) {
        case FILE_TYPE_CHAR:
          kind += ":char";
          break;
        case FILE_TYPE_DISK:
          kind += ":disk";
          break;
        case FILE_TYPE_PIPE:
          kind += ":pipe";
          break;
        default:
          kind += ":unknown";
      }
    }
    kinds.push_back(kind);
  }
  std::sort(kinds.begin(), kinds.end());
  std::string text;
  for (const auto& kind : kinds) text += (text.empty() ? "" : " ") + kind;
  return text;
}

}  // namespace standin
