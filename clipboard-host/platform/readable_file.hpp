// Files opened for serving: what is known of a file is read from its open handle, so that it
// describes the version being read, and others may go on writing, renaming and deleting it.
#pragma once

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
};

// Opens `path` for reading into `file`. On Windows the file is shared for reading, writing and
// deletion, so that an updater may hold it open or replace it while it is served; elsewhere
// opening a FIFO does not wait for a writer. Errors: the system's.
result<void> open_for_serving(const std::filesystem::path& path, boost::beast::file& file);

// The kind, size and last write time of an open file, read from its handle. Errors: the
// system's.
result<file_status> status_of_open_file(boost::beast::file& file);

}  // namespace clipboard_host::platform
