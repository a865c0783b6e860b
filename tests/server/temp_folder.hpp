// A fresh folder under the system's temporary folder for one test, removed with its contents.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace clipboard_host::testing {

class temp_folder {
 public:
  // `name` becomes the last segment of the folder's path, so tests can give it unusual characters.
  explicit temp_folder(std::string_view name = "install") {
    std::random_device random;
    parent_ = std::filesystem::temp_directory_path() /
              ("clipboard-host-" + std::to_string(random()) + std::to_string(random()));
    path_ = parent_ / std::filesystem::path(std::u8string_view(
                          reinterpret_cast<const char8_t*>(name.data()), name.size()));
    std::filesystem::create_directories(path_);
  }
  ~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(parent_, ignored);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to the UTF-8 relative path `relative`, creating folders on the way.
  std::filesystem::path write(std::string_view relative, std::string_view content) const {
    const auto file = path_ / utf8_path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(out.good()) << file;
    return file;
  }

  std::filesystem::path make_folder(std::string_view relative) const {
    const auto folder = path_ / utf8_path(relative);
    std::filesystem::create_directories(folder);
    return folder;
  }

  static void set_modified(const std::filesystem::path& file,
                           std::chrono::system_clock::time_point time) {
#if __cpp_lib_chrono >= 201907L
    const auto file_time = std::chrono::clock_cast<std::filesystem::file_time_type::clock>(time);
#else
    const auto file_time = std::filesystem::file_time_type::clock::from_sys(time);
#endif
    std::filesystem::last_write_time(file, file_time);
  }

 private:
  static std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
  }

  std::filesystem::path parent_;
  std::filesystem::path path_;
};

}  // namespace clipboard_host::testing
