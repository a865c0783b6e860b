// A fresh directory under the system's temporary folder for one test, removed with everything
// in it when the test ends; with helpers to fill it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace clipboard_host::testing {

class scratch_directory {
 public:
  // With a `name` (UTF-8), path() is a folder of that name inside the fresh directory, so that
  // tests can give the folder they use unusual characters.
  explicit scratch_directory(std::string_view name = {});
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  // Empty when the directory could not be created (the test's first use of it then fails).
  const std::filesystem::path& path() const noexcept { return path_; }

  // Writes `content` to the UTF-8 path `relative` inside the directory, creating folders on
  // the way; a failure fails the test. Returns the file's path.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;

  // Creates the folder at the UTF-8 path `relative` inside the directory; returns its path.
  std::filesystem::path make_folder(std::string_view relative) const;

  // Sets a file's modification time.
  static void set_modified(const std::filesystem::path& file,
                           std::chrono::system_clock::time_point time);

 private:
  std::filesystem::path root_;
  std::filesystem::path path_;
};

}  // namespace clipboard_host::testing
