#include "clipboard-host/platform/readable_file.hpp"
#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::platform {
namespace {

// FILETIME counts 100 ns intervals since 1601-01-01; the Unix epoch is this many later.
constexpr std::int64_t unix_epoch_in_filetime = 116'444'736'000'000'000;

std::chrono::system_clock::time_point to_system_time(const FILETIME& time) {
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  const std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>> since_epoch(
      ticks - unix_epoch_in_filetime);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace

result<void> open_for_serving(const std::filesystem::path& path, boost::beast::file& file) {
  // Full sharing: an updater that holds the file open for writing, or renames a new version
  // over it, neither blocks the server nor is blocked by it.
  win::unique_handle handle(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle) return win::last_error();
  file.native_handle(handle.release());
  return {};
}

result<file_status> status_of_open_file(boost::beast::file& file) {
  const HANDLE handle = file.native_handle();
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return win::last_error();
  // Only a file on disk is regular: a directory cannot be opened here, but a pipe or a device
  // could be.
  const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                       !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  return file_status{.regular = regular,
                     .size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                             information.nFileSizeLow,
                     .modified = to_system_time(information.ftLastWriteTime)};
}

result<file_status> status_of_path(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA information{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &information)) {
    return win::last_error();
  }
  // A status read by name cannot tell a disk file from a device; no served file is kept open
  // here (keeps_served_files_open), so only the open handle's status decides what is served.
  return file_status{.regular = !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY),
                     .size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                             information.nFileSizeLow,
                     .modified = to_system_time(information.ftLastWriteTime)};
}

bool keeps_served_files_open() { return false; }

}  // namespace clipboard_host::platform
