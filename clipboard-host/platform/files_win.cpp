/*
 * Creates folders and reads or replaces whole files through Win32 calls, returning failures as
 * system error codes. Reading checks the kind and size on the open handle, then enforces the limit
 * again while collecting chunks. Replacing fills a temporary file beside the target, flushes and
 * closes it, and only then moves it over the old one.
 */
#include "clipboard-host/platform/files.hpp"

#include "clipboard-host/platform/windows.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace clipboard_host::platform {

result<void> create_private_folders(const std::filesystem::path& folder) {
  // Folders inherit the user profile's access rules; there are no mode bits to set.
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (part == partial.root_name() || part == partial.root_directory() ||
        partial == folder.root_path()) {
      continue;
    }
    if (::CreateDirectoryW(partial.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) {
      continue;
    }
    return win::last_error();
  }
  // ERROR_ALREADY_EXISTS also comes back for a plain file of that name, so the final path is
  // checked here.
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win::last_error();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return error_code(ERROR_DIRECTORY, boost::system::system_category());
  }
  return {};
}

result<std::string> read_whole_file(const std::filesystem::path& file, std::size_t max_bytes) {
  // Full sharing lets others write to or delete the file during the read, so its size may change.
  win::unique_handle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return win::last_error();
  // A pipe or a device opened by its name is not a file on disk.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return error_code(ERROR_INVALID_PARAMETER, boost::system::system_category());
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return error_code(ERROR_FILE_TOO_LARGE, boost::system::system_category());
  std::string content;
  char chunk[64 * 1024];
  for (;;) {
    // With max_bytes 10, each read asks for 11 bytes, and getting 11 is refused. Content never
    // exceeds max_bytes, so the subtraction below cannot wrap.
    DWORD got = 0;
    // One byte more than allowed shows a file that grew.
    const DWORD want = static_cast<DWORD>(max_bytes < sizeof chunk ? max_bytes + 1 : sizeof chunk);
    if (!::ReadFile(handle.get(), chunk, want, &got, nullptr)) return win::last_error();
    if (got == 0) break;
    // The file grew since its size was read.
    if (got > max_bytes - content.size()) {
      return error_code(ERROR_FILE_TOO_LARGE, boost::system::system_category());
    }
    content.append(chunk, got);
  }
  return content;
}

result<void> replace_file_privately(const std::filesystem::path& file, std::string_view content) {
  auto temporary = file;
  temporary += L".tmp-" + std::to_wstring(::GetCurrentProcessId());
  {
    // Share mode 0 keeps others out while writing; the block closes the handle before the move,
    // which would otherwise fail.
    win::unique_handle handle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return win::last_error();
    std::string_view rest = content;
    while (!rest.empty()) {
      DWORD written = 0;
      // WriteFile takes a 32-bit count, so longer content goes in pieces of at most 1 MiB.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
      if (!::WriteFile(handle.get(), rest.data(), want, &written, nullptr)) {
        // Saved first, since the cleanup calls can change the last error; the unshared handle must
        // close before the file can be deleted.
        const auto ec = win::last_error();
        handle.reset();
        ::DeleteFileW(temporary.c_str());
        return ec;
      }
      rest.remove_prefix(written);
    }
    // Flushed before the move, so the target's name does not come to stand for unwritten data.
    if (!::FlushFileBuffers(handle.get())) {
      const auto ec = win::last_error();
      handle.reset();
      ::DeleteFileW(temporary.c_str());
      return ec;
    }
  }
  if (!::MoveFileExW(temporary.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const auto ec = win::last_error();
    ::DeleteFileW(temporary.c_str());
    return ec;
  }
  return {};
}

}  // namespace clipboard_host::platform
