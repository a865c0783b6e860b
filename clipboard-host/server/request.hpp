// What a handler sees of one request: method, decoded path, headers, a body stream read on
// demand, and the signal that the page dropped the request.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/server/blocking_context.hpp"

namespace clipboard_host::server {

namespace http = boost::beast::http;

// The request body as a stream. read_some returns 0 at the end of the body.
class body_reader {
 public:
  virtual ~body_reader() = default;
  virtual boost::asio::awaitable<result<std::size_t>> read_some(std::span<char> buffer) = 0;
};

struct request {
  http::verb method = http::verb::unknown;
  std::string_view method_text;
  // The target's path after percent-decoding ("%2F" becomes "/"), never cleaned.
  std::string path;
  // The Host header as received, or the authority of an absolute-form target.
  std::string host;
  const http::fields* headers = nullptr;
  body_reader* body = nullptr;
  // Fires when the peer closes the connection while the handler waits in run_blocking, or the
  // server closes meanwhile.
  core::cancel_token cancelled;
  // Where the handler runs work that waits, watching for the page hanging up; see run_blocking.
  blocking_context* blocking = nullptr;

  // The first value of a header, or empty when absent.
  std::string_view header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

}  // namespace clipboard_host::server
