#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "clipboard-host/platform/readable_file.hpp"

namespace clipboard_host::platform {

result<void> open_for_serving(const std::filesystem::path& path, boost::beast::file& file) {
  // Non-blocking, so that a FIFO at the path is opened at once (and then refused by its
  // status) instead of waiting for a writer; reads of regular files ignore the flag.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return error_code(errno, boost::system::system_category());
  file.native_handle(fd);
  return {};
}

namespace {

file_status status_from(const struct stat& status) {
  const auto modified = std::chrono::seconds(status.st_mtim.tv_sec) +
                        std::chrono::nanoseconds(status.st_mtim.tv_nsec);
  return file_status{
      .regular = S_ISREG(status.st_mode),
      .size = static_cast<std::uint64_t>(status.st_size),
      .modified = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(modified)),
      .version = {static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino),
                  static_cast<std::uint64_t>(status.st_ctim.tv_sec) * 1'000'000'000u +
                      static_cast<std::uint64_t>(status.st_ctim.tv_nsec)}};
}

}  // namespace

result<file_status> status_of_open_file(boost::beast::file& file) {
  struct stat status {};
  if (::fstat(file.native_handle(), &status) != 0) {
    return error_code(errno, boost::system::system_category());
  }
  return status_from(status);
}

result<file_status> status_of_path(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return error_code(errno, boost::system::system_category());
  return status_from(status);
}

// The file stays readable through the kept descriptor when it is replaced or deleted, and
// nothing keeps an updater from doing either.
bool keeps_served_files_open() { return true; }

}  // namespace clipboard_host::platform
