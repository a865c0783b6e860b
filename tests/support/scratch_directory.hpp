// A fresh directory under the system's temporary folder for one test, removed with everything
// in it when the test ends.
#pragma once

#include <filesystem>

namespace clipboard_host::testing {

class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  // Empty when the directory could not be created (the test's first use of it then fails).
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace clipboard_host::testing
