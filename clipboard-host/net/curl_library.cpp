#include "clipboard-host/net/curl_library.hpp"

#include "clipboard-host/net/curl_error.hpp"

#include <dlfcn.h>

#include <atomic>

namespace clipboard_host::net {
namespace {

// The soname that the development package's libcurl.so points at: its ABI has been stable
// since 2006, so the library found here is the one a link would have chosen.
constexpr const char* curl_soname = "libcurl.so.4";

template <class Function>
bool bind(void* library, const char* name, Function& slot) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return false;
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

bool bind_all(void* library, curl_library& curl) {
  return bind(library, "curl_global_init", curl.global_init) &&
         bind(library, "curl_easy_init", curl.easy_init) &&
         bind(library, "curl_easy_cleanup", curl.easy_cleanup) &&
         bind(library, "curl_easy_setopt", curl.easy_setopt) &&
         bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
         bind(library, "curl_easy_strerror", curl.easy_strerror) &&
         bind(library, "curl_multi_init", curl.multi_init) &&
         bind(library, "curl_multi_cleanup", curl.multi_cleanup) &&
         bind(library, "curl_multi_add_handle", curl.multi_add_handle) &&
         bind(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
         bind(library, "curl_multi_perform", curl.multi_perform) &&
         bind(library, "curl_multi_poll", curl.multi_poll) &&
         bind(library, "curl_multi_wakeup", curl.multi_wakeup) &&
         bind(library, "curl_multi_info_read", curl.multi_info_read) &&
         bind(library, "curl_share_init", curl.share_init) &&
         bind(library, "curl_share_cleanup", curl.share_cleanup) &&
         bind(library, "curl_share_setopt", curl.share_setopt) &&
         bind(library, "curl_slist_append", curl.slist_append) &&
         bind(library, "curl_slist_free_all", curl.slist_free_all);
}

struct loaded {
  curl_library functions;
  CURLcode outcome = CURLE_FAILED_INIT;
};

std::atomic<const curl_library*> ready{nullptr};

// Never unloaded: curl_global_cleanup at exit would race threads still finishing calls.
loaded load_once() {
  loaded library;
  void* handle = ::dlopen(curl_soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr || !bind_all(handle, library.functions)) return library;
  library.outcome = library.functions.global_init(CURL_GLOBAL_DEFAULT);
  return library;
}

}  // namespace

result<const curl_library*> load_curl() {
  // A function-local static: curl_global_init must not race other curl calls, and this runs it
  // exactly once.
  static const loaded library = load_once();
  if (library.outcome != CURLE_OK) return make_curl_error(library.outcome);
  ready.store(&library.functions, std::memory_order_release);
  return &library.functions;
}

const curl_library* loaded_curl() noexcept { return ready.load(std::memory_order_acquire); }

}  // namespace clipboard_host::net
