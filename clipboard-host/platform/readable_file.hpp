// Files opened for serving: what is known of a file is read from its open handle, so that it
// describes the version being read, and others may go on writing, renaming and deleting it.
#pragma once

#include <array>
#include <boost/beast/core/file.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "clipboard-host/core/result.hpp"

namespace clipboard_host::platform {

struct file_status {
  bool regular = false;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;
  // What tells one version of the file at a path from another besides its size and time: the
  // file's identity and its last status change where the system has them. Equal versions read
  // by name and from an open handle mean the handle still holds what the path names.
  std::array<std::uint64_t, 3> version{};
};

// Whether two statuses describe the same version of a file.
inline bool same_version(const file_status& a, const file_status& b) {
  return a.regular == b.regular && a.size == b.size && a.modified == b.modified &&
         a.version == b.version;
}

// The status of the file at `path`, read by name without opening it. Errors: the system's.
result<file_status> status_of_path(const std::filesystem::path& path);

// Whether an open file may be kept between answers and reused while its path names the same
// version. Not on Windows: a file held open there can keep an updater from deleting or
// replacing it, so it is held only while it is being sent.
bool keeps_served_files_open();

// Opens `path` for reading into `file`. On Windows the file is shared for reading, writing and
// deletion, so that an updater may hold it open or replace it while it is served; elsewhere
// opening a FIFO does not wait for a writer. Errors: the system's.
result<void> open_for_serving(const std::filesystem::path& path, boost::beast::file& file);

// The kind, size and last write time of an open file, read from its handle. Errors: the
// system's.
result<file_status> status_of_open_file(boost::beast::file& file);

}  // namespace clipboard_host::platform
