#include "clipboard-host/net/http_client.hpp"

#include "clipboard-host/core/error_category.hpp"
#include "clipboard-host/net/request_checks.hpp"
#include "clipboard-host/net/winhttp_proxy.hpp"
#include "clipboard-host/platform/windows.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace clipboard_host::net {
namespace {

// WinHTTP's own codes (12000 and up) have their texts in winhttp.dll, not in the system table.
std::string describe(DWORD code) {
  wchar_t* text = nullptr;
  const HMODULE module = ::GetModuleHandleW(L"winhttp.dll");
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  const DWORD length =
      ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0) {
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size,
                            nullptr, nullptr);
    }
  }
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "winhttp error " + std::to_string(code) : message;
}

error_code winhttp_error(DWORD code) {
  static const core::error_category<DWORD> category("winhttp", describe);
  return {static_cast<int>(code), category};
}

error_code last_winhttp_error() { return winhttp_error(::GetLastError()); }

// The exchange's failure, where a shortage of this computer's (no handle, socket or memory to
// be had) is told apart from anything about the other end.
error_code last_exchange_error() {
  switch (const DWORD code = ::GetLastError()) {
    case ERROR_WINHTTP_OUT_OF_HANDLES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case WSAEMFILE:
    case WSAENOBUFS:
      return make_error_code(http_call_errc::no_local_socket);
    default:
      return winhttp_error(code);
  }
}

// UTF-8 to UTF-16 for names, URLs and proxy settings; invalid UTF-8 is refused.
result<std::wstring> widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return make_error_code(http_call_errc::invalid_request);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
  return wide;
}

// Header bytes travel unchanged: each byte becomes the code unit of the same value, which
// WinHTTP narrows back to that byte on the wire.
std::wstring widen_bytes(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (const char c : bytes) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

struct handle_closer {
  void operator()(void* handle) const noexcept { ::WinHttpCloseHandle(handle); }
};
using winhttp_handle = std::unique_ptr<void, handle_closer>;

DWORD clamp_ms(std::chrono::milliseconds ms) {
  if (ms.count() <= 0) return 0;
  if (ms.count() > 0x7fffffff) return 0x7fffffff;
  return static_cast<DWORD>(ms.count());
}

// Owns the request handle. Closing it from another thread is how WinHTTP cancels a blocking
// call, so the cancel and the overall deadline both end the call through close().
class request_guard {
 public:
  enum class reason { none, cancelled, timed_out };

  explicit request_guard(HINTERNET request) : request_(request) {}
  ~request_guard() { close(reason::none); }
  request_guard(const request_guard&) = delete;
  request_guard& operator=(const request_guard&) = delete;

  HINTERNET get() const noexcept { return request_; }

  void close(reason why) noexcept {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    reason_ = why;
    ::WinHttpCloseHandle(request_);
  }

  reason closed_for() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  mutable std::mutex mutex_;
  HINTERNET request_;
  bool closed_ = false;
  reason reason_ = reason::none;
};

// WinHTTP has per-operation time-outs only; this thread-pool timer enforces the overall limit.
class deadline_timer {
 public:
  deadline_timer(request_guard& guard, std::chrono::milliseconds limit) {
    timer_ = ::CreateThreadpoolTimer(&deadline_timer::fire, &guard, nullptr);
    if (timer_ == nullptr) return;
    // Negative due times are relative, in 100 ns units.
    const std::int64_t due = -static_cast<std::int64_t>(limit.count()) * 10000;
    FILETIME when;
    when.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(due) & 0xffffffffu);
    when.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(due) >> 32);
    ::SetThreadpoolTimer(timer_, &when, 0, 0);
  }
  ~deadline_timer() {
    if (timer_ == nullptr) return;
    ::SetThreadpoolTimer(timer_, nullptr, 0, 0);
    ::WaitForThreadpoolTimerCallbacks(timer_, TRUE);
    ::CloseThreadpoolTimer(timer_);
  }
  deadline_timer(const deadline_timer&) = delete;
  deadline_timer& operator=(const deadline_timer&) = delete;

  bool armed() const noexcept { return timer_ != nullptr; }

 private:
  static void CALLBACK fire(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER) {
    static_cast<request_guard*>(context)->close(request_guard::reason::timed_out);
  }

  PTP_TIMER timer_ = nullptr;
};

bool set_dword_option(HINTERNET handle, DWORD option, DWORD value) {
  return ::WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

// Send and receive time-outs for the wait on the connection and for the exchange after it.
// WinHTTP's resolve and connect time-outs leave the TLS handshake (and a proxy's tunnel) under
// the send and receive ones, so those start with the connection's limit and get the whole
// call's once WinHTTP starts sending the request, which it does only on a ready connection.
bool set_exchange_timeouts(HINTERNET request, DWORD connect, DWORD exchange) {
  return ::WinHttpSetTimeouts(request, static_cast<int>(connect), static_cast<int>(connect),
                              static_cast<int>(exchange), static_cast<int>(exchange)) &&
         // The wait for the answer's headers has a limit of its own (90 s by default), which
         // the receive time-out does not change everywhere (Wine).
         set_dword_option(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, exchange);
}

// Status callback that lifts the connection's limit; its context holds both limits, packed as
// (connect << 32) | overall.
void CALLBACK on_connection_ready(HINTERNET request, DWORD_PTR context, DWORD status, void*,
                                  DWORD) {
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) return;
  const auto limits = static_cast<std::uint64_t>(context);
  // A failure leaves the shorter limits in force: a slower exchange then fails, never hangs.
  set_exchange_timeouts(request, static_cast<DWORD>(limits >> 32),
                        static_cast<DWORD>(limits & 0xffffffffu));
}

error_code failure_of(const request_guard& guard, error_code otherwise) {
  switch (guard.closed_for()) {
    case request_guard::reason::cancelled:
      return make_error_code(http_call_errc::cancelled);
    case request_guard::reason::timed_out:
      return winhttp_error(ERROR_WINHTTP_TIMEOUT);
    case request_guard::reason::none:
      break;
  }
  return otherwise;
}

// The declared length of the body, when the answer has one.
bool declared_length(HINTERNET request, std::uint64_t& length) {
  wchar_t buffer[32];
  DWORD size = sizeof buffer;
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             buffer, &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  std::string digits;
  for (DWORD i = 0; i < size / sizeof(wchar_t); ++i) {
    if (buffer[i] < L'0' || buffer[i] > L'9') return false;
    digits.push_back(static_cast<char>(buffer[i]));
  }
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

}  // namespace

struct http_client::impl {
  client_options options;
  winhttp_proxy_config proxy;
  winhttp_handle session;
  // Why the session could not be opened; every call reports it.
  error_code setup_error;

  explicit impl(client_options opts) : options(std::move(opts)) {
    auto converted = winhttp_proxy_from(options.proxy);
    if (!converted) {
      setup_error = converted.error();
      return;
    }
    proxy = std::move(*converted);
    auto server = widen(proxy.server);
    auto bypass = widen(proxy.bypass);
    if (!server || !bypass) {
      setup_error = make_error_code(http_call_errc::proxy_unusable);
      return;
    }
    // One session per client: WinHTTP keeps its idle connections there for reuse across calls
    // and threads. The environment and the system's proxy settings play no part.
    const bool named = !proxy.server.empty();
    session.reset(::WinHttpOpen(
        L"clipboard-host", named ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        named ? server->c_str() : WINHTTP_NO_PROXY_NAME,
        named && !bypass->empty() ? bypass->c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      setup_error = last_winhttp_error();
      return;
    }
    set_dword_option(session.get(), WINHTTP_OPTION_REDIRECT_POLICY,
                     WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
  }

  result<unsigned> perform(const outgoing_request& request, const request_target& target,
                           const response_handler& handler, const core::cancel_token& cancelled);
};

result<unsigned> http_client::impl::perform(const outgoing_request& request,
                                            const request_target& target,
                                            const response_handler& handler,
                                            const core::cancel_token& cancelled) {
  std::string_view host = target.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto wide_host = widen(host);
  auto wide_path = widen(target.path_and_query);
  auto wide_method = widen(request.method);
  if (!wide_host || !wide_path || !wide_method)
    return make_error_code(http_call_errc::invalid_request);

  const winhttp_handle connection(
      ::WinHttpConnect(session.get(), wide_host->c_str(), target.port, 0));
  if (!connection) return last_winhttp_error();

  HINTERNET raw = ::WinHttpOpenRequest(connection.get(), wide_method->c_str(), wide_path->c_str(),
                                       nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       target.https ? WINHTTP_FLAG_SECURE : 0);
  if (raw == nullptr) return last_winhttp_error();
  request_guard guard(raw);

  if (!set_dword_option(guard.get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS)) {
    return last_winhttp_error();
  }
  const DWORD overall = clamp_ms(options.timeout);
  const DWORD connect = options.connect_timeout.count() > 0
                            ? std::min(clamp_ms(options.connect_timeout), overall)
                            : overall;
  if (!set_exchange_timeouts(guard.get(), connect, connect)) return last_winhttp_error();
  if (connect < overall) {
    auto limits = (static_cast<std::uint64_t>(connect) << 32) | overall;
    if (!::WinHttpSetOption(guard.get(), WINHTTP_OPTION_CONTEXT_VALUE, &limits, sizeof limits) ||
        ::WinHttpSetStatusCallback(guard.get(), &on_connection_ready,
                                   WINHTTP_CALLBACK_STATUS_SENDING_REQUEST,
                                   0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return last_winhttp_error();
    }
  }
  if (!proxy.username.empty()) {
    auto user = widen(proxy.username);
    auto password = widen(proxy.password);
    if (!user || !password) return make_error_code(http_call_errc::proxy_unusable);
    if (!::WinHttpSetOption(guard.get(), WINHTTP_OPTION_PROXY_USERNAME, user->data(),
                            static_cast<DWORD>(user->size())) ||
        !::WinHttpSetOption(guard.get(), WINHTTP_OPTION_PROXY_PASSWORD, password->data(),
                            static_cast<DWORD>(password->size()))) {
      return last_winhttp_error();
    }
  }

  std::wstring header_block;
  for (const auto& [name, value] : request.headers) {
    header_block += widen_bytes(name);
    header_block += L": ";
    header_block += widen_bytes(value);
    header_block += L"\r\n";
  }
  if (!header_block.empty() &&
      !::WinHttpAddRequestHeaders(guard.get(), header_block.c_str(),
                                  static_cast<DWORD>(header_block.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    return last_winhttp_error();
  }

  // Both end the call by closing the request handle; they go before the guard does.
  const auto registration =
      cancelled.on_cancel([&guard] { guard.close(request_guard::reason::cancelled); });
  const deadline_timer deadline(guard, options.timeout);
  if (!deadline.armed()) return last_winhttp_error();

  if (request.body.size() > 0xffffffffu) return make_error_code(http_call_errc::invalid_request);
  const DWORD body_size = static_cast<DWORD>(request.body.size());
  void* body =
      request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
  if (!::WinHttpSendRequest(guard.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size,
                            body_size, 0) ||
      !::WinHttpReceiveResponse(guard.get(), nullptr)) {
    return failure_of(guard, last_exchange_error());
  }

  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!::WinHttpQueryHeaders(guard.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return failure_of(guard, last_winhttp_error());
  }
  std::uint64_t expected = 0;
  const bool has_length = declared_length(guard.get(), expected);

  if (!handler.on_headers(status)) return status;

  std::string buffer(64 * 1024, '\0');
  std::uint64_t received = 0;
  for (;;) {
    DWORD got = 0;
    if (!::WinHttpReadData(guard.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      // Once headers arrived, only a cancel is reported as such; the rest is a cut body.
      if (guard.closed_for() == request_guard::reason::cancelled) {
        return make_error_code(http_call_errc::cancelled);
      }
      return make_error_code(http_call_errc::body_incomplete);
    }
    if (got == 0) break;
    received += got;
    if (!handler.on_body(std::string_view(buffer.data(), got))) return status;
  }
  // A connection that closed early can look like a clean end; the declared length tells.
  const bool bodiless = request.method == "HEAD" || status == 204 || status == 304;
  if (has_length && !bodiless && received < expected) {
    return make_error_code(http_call_errc::body_incomplete);
  }
  return status;
}

http_client::http_client(client_options options)
    : impl_(std::make_unique<impl>(std::move(options))) {}

http_client::~http_client() = default;

result<unsigned> http_client::perform(const outgoing_request& request,
                                      const response_handler& handler,
                                      const core::cancel_token& cancelled) const {
  if (auto checked = check_request(request); !checked) return checked.error();
  auto target = parse_request_target(request.url);
  if (!target) return target.error();
  if (impl_->setup_error) return impl_->setup_error;
  // WinHTTP trusts the system store only; a private bundle cannot be honoured here, and
  // silently trusting more than asked would be worse than refusing.
  if (!impl_->options.ca_file.empty()) return make_error_code(http_call_errc::invalid_request);
  if (cancelled.cancelled()) return make_error_code(http_call_errc::cancelled);
  return impl_->perform(request, *target, handler, cancelled);
}

}  // namespace clipboard_host::net
