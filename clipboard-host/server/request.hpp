// What a handler sees of one request: its head as a value (method, decoded path, query, Host,
// headers), and its body as a stream (request_body.hpp) passed beside it.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>
#include <string>
#include <string_view>

namespace clipboard_host::server {

namespace http = boost::beast::http;

struct request {
  http::verb method = http::verb::unknown;
  // The method as received, for methods Beast does not know.
  std::string method_text;
  // The target's path after percent-decoding ("%2F" becomes "/"), never cleaned.
  std::string path;
  // The target's query after the "?" as received, still percent-encoded; empty without one.
  std::string query;
  // The Host header as received, or the authority of an absolute-form target.
  std::string host;
  http::fields headers;

  // The first value of a header, or empty when absent.
  std::string_view header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

}  // namespace clipboard_host::server
