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

// Whether a link lies on the way from the install folder to the file a catalogue path names: only
// then can the file be elsewhere. A name that exists nowhere has no link on its way; an error
// other than that counts as one, for the whole check below to decide.
bool passes_a_link(const std::filesystem::path& install_folder, const std::string& url) {
  std::filesystem::path at = install_folder;
  for (const auto& part : std::filesystem::path(url.substr(1))) {
    at /= part;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(at, error);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (error || std::filesystem::is_symlink(status)) return true;
  }
  return false;
}

// Whether the file a catalogue path names is, once its links are followed, still in the install
// folder (`root`, itself with its links followed). A name that exists nowhere stays where it is.
bool stays_inside(const std::filesystem::path& install_folder, const std::filesystem::path& root,
                  const std::string& url) {
  std::error_code error;
  const auto real = std::filesystem::weakly_canonical(install_folder / url.substr(1), error);
  if (error) return false;
  const auto inside = real.lexically_relative(root);
  return !inside.empty() && *inside.begin() != "..";
}

}  // namespace

result<file_catalogue> build_catalogue(const std::filesystem::path& install_folder) {
  file_catalogue::path_set paths = {"/index.html", "/style.css", "/brindova.png"};
  add_matches(paths, install_folder, ".js", "/");
  add_matches(paths, install_folder / "engine", ".js", "/engine/");
  add_matches(paths, install_folder / "tutorial", ".jpg", "/tutorial/");
  // A link to a file elsewhere (or a linked folder) would serve what lies outside the install
  // folder: such a path is left out, and asked for it is answered as a missing file.
  // Following every path's links walks every folder above the install folder again: only paths
  // with a link on their way are followed.
  std::error_code error;
  const auto root = std::filesystem::weakly_canonical(install_folder, error);
  std::erase_if(paths, [&](const std::string& url) {
    return passes_a_link(install_folder, url) &&
           (error || !stays_inside(install_folder, root, url));
  });
  return file_catalogue(std::move(paths));
}

}  // namespace clipboard_host::server
