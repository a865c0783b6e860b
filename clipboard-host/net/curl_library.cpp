#include "clipboard-host/net/curl_library.hpp"

#include "clipboard-host/net/curl_error.hpp"
#include "clipboard-host/platform/shared_library.hpp"

#include <atomic>
#include <optional>
#include <utility>

namespace clipboard_host::net {
namespace {

// The soname that the development package's libcurl.so points at: its ABI has been stable
// since 2006, so the library found here is the one a link would have chosen.
constexpr const char* curl_soname = "libcurl.so.4";

bool bind_all(const platform::shared_library& library, curl_library& curl) {
  return library.bind("curl_global_init", curl.global_init) &&
         library.bind("curl_easy_init", curl.easy_init) &&
         library.bind("curl_easy_cleanup", curl.easy_cleanup) &&
         library.bind("curl_easy_setopt", curl.easy_setopt) &&
         library.bind("curl_easy_getinfo", curl.easy_getinfo) &&
         library.bind("curl_easy_strerror", curl.easy_strerror) &&
         library.bind("curl_multi_init", curl.multi_init) &&
         library.bind("curl_multi_cleanup", curl.multi_cleanup) &&
         library.bind("curl_multi_add_handle", curl.multi_add_handle) &&
         library.bind("curl_multi_remove_handle", curl.multi_remove_handle) &&
         library.bind("curl_multi_perform", curl.multi_perform) &&
         library.bind("curl_multi_poll", curl.multi_poll) &&
         library.bind("curl_multi_wakeup", curl.multi_wakeup) &&
         library.bind("curl_multi_info_read", curl.multi_info_read) &&
         library.bind("curl_share_init", curl.share_init) &&
         library.bind("curl_share_cleanup", curl.share_cleanup) &&
         library.bind("curl_share_setopt", curl.share_setopt) &&
         library.bind("curl_slist_append", curl.slist_append) &&
         library.bind("curl_slist_free_all", curl.slist_free_all);
}

struct loaded {
  std::optional<platform::shared_library> library;
  curl_library functions;
  CURLcode outcome = CURLE_FAILED_INIT;
};

std::atomic<const curl_library*> ready{nullptr};

// Never unloaded: curl_global_cleanup at exit would race threads still finishing calls.
loaded load_once() {
  loaded library;
  if (auto opened = platform::shared_library::open(curl_soname)) {
    library.library.emplace(std::move(*opened));
  }
  if (!library.library || !bind_all(*library.library, library.functions)) return library;
  library.outcome = library.functions.global_init(CURL_GLOBAL_DEFAULT);
  return library;
}

}  // namespace

result<const curl_library*> load_curl() {
  // A function-local static: curl_global_init must not race other curl calls, and this runs it
  // exactly once. Never freed, so that no destructor at exit unloads the library.
  static const loaded& library = *new loaded(load_once());
  if (library.outcome != CURLE_OK) return make_curl_error(library.outcome);
  ready.store(&library.functions, std::memory_order_release);
  return &library.functions;
}

const curl_library* loaded_curl() noexcept { return ready.load(std::memory_order_acquire); }

}  // namespace clipboard_host::net
