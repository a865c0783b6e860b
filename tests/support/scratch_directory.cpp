#include "tests/support/scratch_directory.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace clipboard_host::testing {

scratch_directory::scratch_directory() {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "clipboard-host-XXXXXX");
  if (ec) return;
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

scratch_directory::~scratch_directory() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace clipboard_host::testing
