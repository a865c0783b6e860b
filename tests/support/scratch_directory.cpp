/*
 * Makes a randomly named folder under the system's temporary path, fills it on request and deletes
 * it on destruction. root_ is the folder that gets deleted, while path_ is where tests work: the
 * same folder, or a named one inside it. Construction reports failure by leaving path_ empty, and
 * the helpers report theirs as test failures.
 */
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace clipboard_host::testing {
namespace {

std::filesystem::path utf8_path(std::string_view text) {
  // char8_t input makes the path read the bytes as UTF-8, whatever the platform's narrow encoding
  // is.
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace

scratch_directory::scratch_directory(std::string_view name) {
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  // A random name, created exclusively: create_directory reports false for an existing one.
  std::random_device random;
  // A name already taken leads to another draw, up to 100 in all.
  for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
    auto candidate = base / ("clipboard-host-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, ec) && !ec) root_ = std::move(candidate);
  }
  if (root_.empty()) return;
  if (name.empty()) {
    path_ = root_;
    return;
  }
  auto named = root_ / utf8_path(name);
  // If this fails, path_ stays empty but root_ is set, so the destructor still removes the outer
  // folder.
  if (std::filesystem::create_directory(named, ec) && !ec) path_ = std::move(named);
}

scratch_directory::~scratch_directory() {
  if (root_.empty()) return;
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path scratch_directory::write(std::string_view relative,
                                               std::string_view content) const {
  const auto file = path_ / utf8_path(relative);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  EXPECT_FALSE(ec) << file << ": " << ec.message();
  // Binary mode keeps line endings as given, so the file holds exactly the bytes of content on
  // Windows too.
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(out.good()) << file;
  return file;
}

std::filesystem::path scratch_directory::make_folder(std::string_view relative) const {
  const auto folder = path_ / utf8_path(relative);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  EXPECT_FALSE(ec) << folder << ": " << ec.message();
  return folder;
}

void scratch_directory::set_modified(const std::filesystem::path& file,
                                     std::chrono::system_clock::time_point time) {
#if __cpp_lib_chrono >= 201907L
  // Files are stamped in the file clock, whose epoch may differ from the system clock's, so the
  // time is converted first.
  const auto file_time = std::chrono::clock_cast<std::filesystem::file_time_type::clock>(time);
#else
  const auto file_time = std::filesystem::file_time_type::clock::from_sys(time);
#endif
  std::error_code ec;
  std::filesystem::last_write_time(file, file_time, ec);
  EXPECT_FALSE(ec) << file << ": " << ec.message();
}

}  // namespace clipboard_host::testing
