// libcurl, loaded when the first call needs it. Linking it would make every start pay for its
// ~35 libraries (TLS, Kerberos, LDAP, SSH) although only the feed and cloud calls use it.
#pragma once

#include "clipboard-host/core/result.hpp"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace clipboard_host::net {

// The libcurl functions this process calls, bound from the loaded library.
struct curl_library {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// Loads and initialises libcurl once per process (curl_global_init included) and keeps it until
// exit; later calls return the first outcome. Errors: curl's CURLE_FAILED_INIT when the library
// or one of its functions is missing, else curl_global_init's own code.
result<const curl_library*> load_curl();

// The library when load_curl() has succeeded before, else nothing; never loads it.
const curl_library* loaded_curl() noexcept;

}  // namespace clipboard_host::net
