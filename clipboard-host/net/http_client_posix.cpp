#include "clipboard-host/net/http_client.hpp"

#include "clipboard-host/net/curl_error.hpp"
#include "clipboard-host/net/curl_library.hpp"
#include "clipboard-host/net/request_checks.hpp"

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace clipboard_host::net {
namespace {

// Handles exist only after load_curl() succeeded, so their deleters find the library loaded.
const curl_library& curl() noexcept { return *loaded_curl(); }

struct easy_deleter {
  void operator()(CURL* easy) const noexcept { curl().easy_cleanup(easy); }
};
using easy_ptr = std::unique_ptr<CURL, easy_deleter>;

struct multi_deleter {
  void operator()(CURLM* multi) const noexcept { curl().multi_cleanup(multi); }
};
using multi_ptr = std::unique_ptr<CURLM, multi_deleter>;

struct slist_deleter {
  void operator()(curl_slist* list) const noexcept { curl().slist_free_all(list); }
};
using slist_ptr = std::unique_ptr<curl_slist, slist_deleter>;

// Appends one line; on failure the list is left as it was.
bool append_line(slist_ptr& list, const char* line) {
  curl_slist* head = curl().slist_append(list.get(), line);
  if (head == nullptr) return false;
  if (list.get() != head) {
    static_cast<void>(list.release());
    list.reset(head);
  }
  return true;
}

struct share_deleter {
  void operator()(CURLSH* share) const noexcept { curl().share_cleanup(share); }
};
using share_ptr = std::unique_ptr<CURLSH, share_deleter>;

// Idle connections live in a multi handle's cache. libcurl does not support one connection
// cache used by concurrent threads, so each call borrows a whole multi handle from this pool
// and gives it back with its warm connections; calls in a row reuse them, concurrent calls
// get handles of their own.
class multi_pool {
 public:
  multi_ptr acquire() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        multi_ptr multi = std::move(idle_.back());
        idle_.pop_back();
        return multi;
      }
    }
    return multi_ptr(curl().multi_init());
  }

  void release(multi_ptr multi) {
    std::unique_lock lock(mutex_);
    if (idle_.size() < max_idle) {
      idle_.push_back(std::move(multi));
      return;
    }
    lock.unlock();  // closing its connections may take a moment; not under the lock
  }

 private:
  static constexpr std::size_t max_idle = 8;
  std::mutex mutex_;
  std::vector<multi_ptr> idle_;
};

// Returns a borrowed multi handle to its pool on every path.
class multi_lease {
 public:
  explicit multi_lease(multi_pool& pool) : pool_(pool), multi_(pool.acquire()) {}
  ~multi_lease() {
    if (multi_) pool_.release(std::move(multi_));
  }
  multi_lease(const multi_lease&) = delete;
  multi_lease& operator=(const multi_lease&) = delete;

  CURLM* get() const noexcept { return multi_.get(); }

 private:
  multi_pool& pool_;
  multi_ptr multi_;
};

// Keeps an easy handle in a multi handle. Removing an unfinished transfer makes curl close its
// connection, which is what a cancelled or abandoned call needs.
class attached_easy {
 public:
  attached_easy(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    added_ = curl().multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  ~attached_easy() {
    if (added_) curl().multi_remove_handle(multi_, easy_);
  }
  attached_easy(const attached_easy&) = delete;
  attached_easy& operator=(const attached_easy&) = delete;

  bool added() const noexcept { return added_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool added_ = false;
};

// What the callbacks learn during one exchange.
struct exchange {
  const response_handler* handler = nullptr;
  CURL* easy = nullptr;
  unsigned status = 0;
  bool headers_done = false;
  bool stopped_by_handler = false;
  // The system refused the call a socket for want of descriptors or memory.
  bool no_socket = false;
  // A handler's exception must not unwind through curl's C frames; it is carried past them.
  std::exception_ptr failure;
};

bool deliver_headers(exchange& ex) {
  long code = 0;
  curl().easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &code);
  ex.status = static_cast<unsigned>(code);
  ex.headers_done = true;
  try {
    if (!ex.handler->on_headers(ex.status)) ex.stopped_by_handler = true;
  } catch (...) {
    ex.failure = std::current_exception();
  }
  return !ex.stopped_by_handler && !ex.failure;
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<exchange*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // Trailers of a chunked body end with a blank line too; only the first block counts.
  if (ex.headers_done || (line != "\r\n" && line != "\n")) return length;
  long code = 0;
  curl().easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &code);
  // An interim 1xx answer is followed by the real one.
  if (code < 200) return length;
  return deliver_headers(ex) ? length : 0;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<exchange*>(user);
  const std::size_t length = size * count;
  if (!ex.headers_done && !deliver_headers(ex)) return CURL_WRITEFUNC_ERROR;
  try {
    if (!ex.handler->on_body(std::string_view(data, length))) {
      ex.stopped_by_handler = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    ex.failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// curl's own way to make a socket, except that a socket refused for a shortage of this process
// or system is noted: curl reports it as a failed connection, as it would a refusing server.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
    static_cast<exchange*>(user)->no_socket = true;
  }
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

error_code multi_error(CURLMcode code) {
  return make_curl_error(code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
}

// Collects the first failing curl_easy_setopt so that configuration reads as a plain list.
class easy_options {
 public:
  explicit easy_options(CURL* easy) : easy_(easy) {}

  template <class T>
  void set(CURLoption option, T value) {
    if (code_ == CURLE_OK) code_ = curl().easy_setopt(easy_, option, value);
  }

  CURLcode code() const noexcept { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

}  // namespace

struct http_client::impl {
  client_options options;
  // Declared so that they are destroyed in reverse: the pool's handles (and the connections
  // they cache) go before the share they used, and the share before its locks.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // DNS answers and TLS sessions are safe to share across threads under these locks.
  std::once_flag share_once;
  share_ptr share;
  multi_pool pool;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  explicit impl(client_options opts) : options(std::move(opts)) {}

  // Made by the first call, once libcurl is loaded; a client that is never used loads nothing.
  CURLSH* shared() {
    std::call_once(share_once, [this] {
      share.reset(curl().share_init());
      if (!share) return;
      const bool ok =
          curl().share_setopt(share.get(), CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
          curl().share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &impl::lock) == CURLSHE_OK &&
          curl().share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &impl::unlock) == CURLSHE_OK &&
          curl().share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
          curl().share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) ==
              CURLSHE_OK;
      // Without the share each call simply resolves and negotiates afresh.
      if (!ok) share.reset();
    });
    return share.get();
  }

  result<void> configure(CURL* easy, const outgoing_request& request, curl_slist* headers,
                         exchange& ex);
  result<unsigned> run(CURL* easy, const core::cancel_token& cancelled, exchange& ex);
};

result<void> http_client::impl::configure(CURL* easy, const outgoing_request& request,
                                          curl_slist* headers, exchange& ex) {
  easy_options set(easy);
  set.set(CURLOPT_URL, request.url.c_str());
  set.set(CURLOPT_PROTOCOLS_STR, "http,https");
  set.set(CURLOPT_NOSIGNAL, 1L);
  set.set(CURLOPT_FOLLOWLOCATION, 0L);
  set.set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  set.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // Both are always set, even when empty, so that curl never consults the environment
  // (ALL_PROXY, http_proxy, NO_PROXY) with its own precedence.
  set.set(CURLOPT_PROXY, options.proxy.proxy.c_str());
  set.set(CURLOPT_NOPROXY, options.proxy.no_proxy.c_str());
  set.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set.set(CURLOPT_SSL_VERIFYPEER, 1L);
  set.set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) set.set(CURLOPT_CAINFO, options.ca_file.c_str());
  if (CURLSH* share_handle = shared()) set.set(CURLOPT_SHARE, share_handle);
  set.set(CURLOPT_HTTPHEADER, headers);
  set.set(CURLOPT_HEADERFUNCTION, &on_header_line);
  set.set(CURLOPT_HEADERDATA, &ex);
  set.set(CURLOPT_WRITEFUNCTION, &on_body_bytes);
  set.set(CURLOPT_WRITEDATA, &ex);
  set.set(CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  set.set(CURLOPT_OPENSOCKETDATA, &ex);

  const std::string_view method = request.method;
  const bool sends_body =
      !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (sends_body) {
    // A null pointer would make curl read the body from a callback instead.
    const char* data = request.body.empty() ? "" : request.body.data();
    set.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set.set(CURLOPT_POSTFIELDS, data);
    if (method != "POST") set.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (method == "HEAD") {
    set.set(CURLOPT_NOBODY, 1L);
  } else if (method == "GET") {
    set.set(CURLOPT_HTTPGET, 1L);
  } else {
    set.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (set.code() != CURLE_OK) return make_curl_error(set.code());
  return {};
}

result<unsigned> http_client::impl::run(CURL* easy, const core::cancel_token& cancelled,
                                        exchange& ex) {
  multi_lease lease(pool);
  CURLM* multi = lease.get();
  if (multi == nullptr) return make_curl_error(CURLE_OUT_OF_MEMORY);
  attached_easy attached(multi, easy);
  if (!attached.added()) return make_curl_error(CURLE_FAILED_INIT);

  // Registered last so that it is gone before the easy handle leaves the multi handle.
  std::atomic<bool> cancel_requested = false;
  const auto registration = cancelled.on_cancel([&] {
    cancel_requested = true;
    curl().multi_wakeup(multi);
  });

  int running = 1;
  while (!cancel_requested) {
    if (const auto code = curl().multi_perform(multi, &running); code != CURLM_OK) {
      return multi_error(code);
    }
    if (running == 0) break;
    // Wakes for socket activity, curl's own timers, or curl_multi_wakeup from a cancel.
    if (const auto code = curl().multi_poll(multi, nullptr, 0, 1000, nullptr); code != CURLM_OK) {
      return multi_error(code);
    }
  }

  CURLcode outcome = CURLE_OK;
  bool done = false;
  int queued = 0;
  while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
      outcome = message->data.result;
      done = true;
    }
  }

  if (ex.failure || ex.stopped_by_handler) return ex.status;
  if (done && outcome == CURLE_OK) return ex.status;
  if (cancel_requested) return make_error_code(http_call_errc::cancelled);
  if (!done) return make_curl_error(CURLE_FAILED_INIT);
  if (ex.headers_done) return make_error_code(http_call_errc::body_incomplete);
  if (ex.no_socket) return make_error_code(http_call_errc::no_local_socket);
  return make_curl_error(outcome);
}

http_client::http_client(client_options options)
    : impl_(std::make_unique<impl>(std::move(options))) {}

http_client::~http_client() = default;

result<unsigned> http_client::perform(const outgoing_request& request,
                                      const response_handler& handler,
                                      const core::cancel_token& cancelled) const {
  if (auto checked = check_request(request); !checked) return checked.error();
  if (auto target = parse_request_target(request.url); !target) return target.error();
  if (auto loaded = load_curl(); !loaded) return loaded.error();
  if (cancelled.cancelled()) return make_error_code(http_call_errc::cancelled);

  slist_ptr headers;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!append_line(headers, line.c_str())) return make_curl_error(CURLE_OUT_OF_MEMORY);
  }
  // curl would otherwise wait for a 100 Continue before sending a large body.
  if (!append_line(headers, "Expect:")) return make_curl_error(CURLE_OUT_OF_MEMORY);

  easy_ptr easy(curl().easy_init());
  if (!easy) return make_curl_error(CURLE_OUT_OF_MEMORY);

  exchange ex;
  ex.handler = &handler;
  ex.easy = easy.get();
  auto outcome = [&]() -> result<unsigned> {
    if (auto configured = impl_->configure(easy.get(), request, headers.get(), ex); !configured) {
      return configured.error();
    }
    return impl_->run(easy.get(), cancelled, ex);
  }();
  if (ex.failure) std::rethrow_exception(ex.failure);
  return outcome;
}

}  // namespace clipboard_host::net
