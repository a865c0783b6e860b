#include "clipboard-host/server/served_file.hpp"

#include <boost/system/errc.hpp>

namespace clipboard_host::server {

bool is_temporary_shortage(const error_code& error) {
  namespace errc = boost::system::errc;
  return error == errc::too_many_files_open || error == errc::too_many_files_open_in_system ||
         error == errc::not_enough_memory;
}

result<served_file::kept_file> served_file::open_regular_file(const std::filesystem::path& path) {
  auto file = std::make_shared<boost::beast::file>();
  if (auto opened = platform::open_for_serving(path, *file); !opened) return opened.error();
  const auto status = platform::status_of_open_file(*file);
  if (!status) return status.error();
  if (!status->regular)
    return boost::system::errc::make_error_code(boost::system::errc::not_supported);
  return kept_file{opened_file{std::move(file), status->size,
                               std::chrono::floor<std::chrono::seconds>(status->modified)},
                   *status};
}

result<opened_file> served_file::open() const {
  if (!platform::keeps_served_files_open()) {
    auto fresh = open_regular_file(path_);
    if (!fresh) return fresh.error();
    return std::move(fresh->opened);
  }
  const auto named = platform::status_of_path(path_);
  if (!named) return named.error();
  if (!named->regular)
    return boost::system::errc::make_error_code(boost::system::errc::not_supported);
  {
    std::lock_guard lock(mutex_);
    if (kept_ && same_version(kept_->status, *named)) return kept_->opened;
  }
  auto fresh = open_regular_file(path_);
  if (!fresh) return fresh.error();
  std::lock_guard lock(mutex_);
  // The version opened is kept even if the path has changed again since it was read by name:
  // the next request compares it with what the path names then.
  kept_ = *fresh;
  return std::move(fresh->opened);
}

}  // namespace clipboard_host::server
