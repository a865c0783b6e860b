// A catalogued file of the install folder as the server opens it for answers. Where the system
// allows (keeps_served_files_open), the open file is kept between answers: each request reads
// the file's status by name and reuses the open file while the path still names that version,
// so that a request costs one status read instead of an open, a status read and a close. A file
// replaced or changed is opened again. Safe to use from several threads.
#pragma once

#include <boost/beast/core/file.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/readable_file.hpp"

namespace clipboard_host::server {

// An open regular file with its size and time, both taken from the open handle, so that they
// describe the version being read: a file replaced meanwhile is served whole in one version,
// never the length of one and the bytes of another.
// Whether a failure to open a file is the process's own shortage (descriptors, memory) rather
// than anything about the file: the same request may well succeed a moment later.
bool is_temporary_shortage(const error_code& error);

struct opened_file {
  std::shared_ptr<boost::beast::file> file;
  std::uint64_t size = 0;
  std::chrono::sys_seconds modified;
};

class served_file {
 public:
  explicit served_file(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // The file as the path names it now. Errors: the system's (a missing file, or a shortage of
  // descriptors or memory: is_temporary_shortage), or errc::not_supported when the path names
  // something other than a regular file.
  result<opened_file> open() const;

 private:
  // An open file with the status it was opened with.
  struct kept_file {
    opened_file opened;
    platform::file_status status;
  };
  static result<kept_file> open_regular_file(const std::filesystem::path& path);

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  mutable std::optional<kept_file> kept_;
};

}  // namespace clipboard_host::server
