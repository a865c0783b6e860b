#include "clipboard-host/server/served_file.hpp"

namespace clipboard_host::server {
std::optional<served_file::kept_file> served_file::open_regular_file(
    const std::filesystem::path& path) {
  auto file = std::make_shared<boost::beast::file>();
  if (!platform::open_for_serving(path, *file)) return std::nullopt;
  const auto status = platform::status_of_open_file(*file);
  if (!status || !status->regular) return std::nullopt;
  return kept_file{opened_file{std::move(file), status->size,
                               std::chrono::floor<std::chrono::seconds>(status->modified)},
                   *status};
}

std::optional<opened_file> served_file::open() const {
  if (!platform::keeps_served_files_open()) {
    auto fresh = open_regular_file(path_);
    if (!fresh) return std::nullopt;
    return std::move(fresh->opened);
  }
  const auto named = platform::status_of_path(path_);
  if (!named || !named->regular) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    if (kept_ && same_version(kept_->status, *named)) return kept_->opened;
  }
  auto fresh = open_regular_file(path_);
  if (!fresh) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The version opened is kept even if the path has changed again since it was read by name:
  // the next request compares it with what the path names then.
  kept_ = *fresh;
  return std::move(fresh->opened);
}

}  // namespace clipboard_host::server
