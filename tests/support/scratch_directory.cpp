#include "tests/support/scratch_directory.hpp"

#include <random>
#include <string>
#include <system_error>

namespace clipboard_host::testing {

scratch_directory::scratch_directory() {
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  // A random name, created exclusively: create_directory reports false for an existing one.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("clipboard-host-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, ec) && !ec) {
      path_ = std::move(candidate);
      return;
    }
  }
}

scratch_directory::~scratch_directory() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace clipboard_host::testing
