#include "clipboard-host/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace clipboard_host::platform {
namespace {

error_code last_error() { return error_code(errno, boost::system::system_category()); }

// Closes a descriptor on every path.
class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the close's own error, which can carry a failed write-back.
  result<void> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return last_error();
    return {};
  }

 private:
  int fd_;
};

}  // namespace

result<void> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (part == partial.root_path() || part == partial.root_directory()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return last_error();
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    if (ec) return error_code(ec);
    return error_code(ENOTDIR, boost::system::system_category());
  }
  return {};
}

result<std::string> read_whole_file(const std::filesystem::path& file, std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return last_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return error_code(EINVAL, boost::system::system_category());
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return error_code(EFBIG, boost::system::system_category());
  }
  std::string content;
  // One byte more than allowed shows a file that grew; no more than 64 KiB at a time.
  std::vector<char> chunk(max_bytes < 64 * 1024 ? max_bytes + 1 : 64 * 1024);
  for (;;) {
    const auto n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) break;
    // The file grew since its size was read.
    if (static_cast<std::size_t>(n) > max_bytes - content.size()) {
      return error_code(EFBIG, boost::system::system_category());
    }
    content.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return content;
}

result<void> replace_file_privately(const std::filesystem::path& file, std::string_view content) {
  // A fresh, exclusively created name: a leftover temporary file from an earlier crash could
  // carry other permission bits, and O_TRUNC would keep them.
  std::string temporary = file.string() + ".tmp-XXXXXX";
  descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  const auto fail = [&temporary](error_code ec) -> result<void> {
    ::unlink(temporary.c_str());
    return ec;
  };
  // mkostemp already creates 0600; say so explicitly rather than rely on the C library.
  if (::fchmod(fd.get(), 0600) != 0) return fail(last_error());
  std::string_view rest = content;
  while (!rest.empty()) {
    const auto n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_error());
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // No fsync: the rename alone keeps readers from seeing a part, and the only file written
  // here is the session record, a hint checked on every read (after a power loss an empty
  // record reads as none). Forcing it to disk cost 10-40 ms of every start on a busy disk.
  if (auto closed = fd.close(); !closed) return fail(closed.error());
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(last_error());
  return {};
}

}  // namespace clipboard_host::platform
