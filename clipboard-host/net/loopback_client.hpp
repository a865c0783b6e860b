// Plain-HTTP calls to a server on this machine (127.0.0.0/8, ::1), such as the launcher's
// self-check and health probe: Beast over a socket of its own, so these calls load nothing
// and never meet a proxy or TLS.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/net/http_client.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace clipboard_host::net {

// One fresh connection per call; safe to use from several threads at once. Redirects are never
// followed: a 3xx is the answer.
class loopback_client {
 public:
  // `timeout` limits each call as a whole: connection, headers and body together.
  explicit loopback_client(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  // Performs one exchange, delivering the answer as http_client does, and returns its status.
  // Errors: http_call_errc::invalid_request (not an http URL whose host is a loopback address
  // literal, or a method or header name that is not a token), http_call_errc::header_value_refused,
  // http_call_errc::cancelled, http_call_errc::malformed_response for a head that is not valid HTTP
  // (such as two different Content-Length values), http_call_errc::body_incomplete once headers
  // have arrived, else the socket's own code (connection_refused, timed_out, ...). Nothing is sent
  // when the request is refused. A handler's exception ends the exchange and is rethrown here once
  // the socket is closed.
  result<unsigned> perform(const outgoing_request& request, const response_handler& handler,
                           const core::cancel_token& cancelled = {}) const;

  // The same exchange on the awaiting coroutine's own executor, with no thread and no event loop
  // of its own: a server's handler awaits it on its connection's loop. `cancelled` may fire on
  // any thread; the handler's callbacks run on the executor.
  boost::asio::awaitable<result<unsigned>> call(const outgoing_request& request,
                                                const response_handler& handler,
                                                const core::cancel_token& cancelled = {}) const;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace clipboard_host::net
