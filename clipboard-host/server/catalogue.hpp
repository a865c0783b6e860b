// The front-end file catalogue: the URL paths of the install folder's files that the server
// serves, fixed when the launch builds it.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "clipboard-host/core/result.hpp"

namespace clipboard_host::server {

class file_catalogue {
 public:
  using path_set = std::set<std::string, std::less<>>;

  explicit file_catalogue(path_set paths) : paths_(std::move(paths)) {}

  // Whether a decoded request path is listed; exact, case-sensitive comparison.
  bool contains(std::string_view path) const { return paths_.find(path) != paths_.end(); }

  const path_set& paths() const { return paths_; }

 private:
  path_set paths_;
};

// Lists "/index.html", "/style.css" and "/brindova.png" whether or not they exist, every name
// ending in ".js" directly in the install folder and in its "engine" folder, and every name
// ending in ".jpg" in its "tutorial" folder (case-sensitive; deeper folders never). The install
// folder's own path is taken literally. A folder that is missing or cannot be read adds nothing,
// so the build does not fail today; the result leaves room for a listing that can.
result<file_catalogue> build_catalogue(const std::filesystem::path& install_folder);

}  // namespace clipboard_host::server
