#include "clipboard-host/server/catalogue.hpp"

#include <system_error>

#include "clipboard-host/core/utf8_path.hpp"

namespace clipboard_host::server {
namespace {

// Adds `url_prefix` + name for each entry of `folder` whose name ends in `extension`. Like a
// wildcard listing, any kind of entry counts; serving later refuses what is not a regular file.
void add_matches(file_catalogue::path_set& paths, const std::filesystem::path& folder,
                 std::string_view extension, std::string_view url_prefix) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // A name that is not valid Unicode can never be asked for by a UTF-8 URL path.
    const auto name = core::utf8_from_path(it->path().filename());
    if (!name || !name->ends_with(extension)) continue;
    std::string url(url_prefix);
    url.append(*name);
    paths.insert(std::move(url));
  }
}

}  // namespace

result<file_catalogue> build_catalogue(const std::filesystem::path& install_folder) {
  file_catalogue::path_set paths = {"/index.html", "/style.css", "/brindova.png"};
  add_matches(paths, install_folder, ".js", "/");
  add_matches(paths, install_folder / "engine", ".js", "/engine/");
  add_matches(paths, install_folder / "tutorial", ".jpg", "/tutorial/");
  return file_catalogue(std::move(paths));
}

}  // namespace clipboard_host::server
