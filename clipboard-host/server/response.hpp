// The answer a handler gives: a status, headers and a body held in memory or read from a file.
#pragma once

#include <boost/beast/core/file.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::server {

namespace http = boost::beast::http;

// One piece of a streamed body: literal bytes, or a range of the response's open file.
struct body_segment {
  std::string text;
  bool from_file = false;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct response {
  http::status status = http::status::ok;
  http::fields headers;

  // The body when `file` is empty.
  std::string body;

  // A file body: `segments` are sent in order (a whole file is one segment; several ranges
  // interleave literal part headers with file ranges). The file is closed with the response.
  std::shared_ptr<boost::beast::file> file;
  std::vector<body_segment> segments;

  // Header lines written after `headers` as they stand ("Name: value\r\n" each): text that
  // lives as long as the program, for the headers the gate puts on every answer, which then
  // cost no copy and no lookup.
  std::string_view fixed_fields;

  // Set by the content serving's own error answers, which carry no "Cache-Control".
  bool omit_cache_control = false;

  // Close the connection after this answer.
  bool close = false;

  // Total body length in bytes.
  std::uint64_t body_size() const;
};

// The plain-text refusal shared by every route: the message and a newline, "text/plain;
// charset=utf-8" and "X-Content-Type-Options: nosniff".
response error_answer(http::status status, std::string_view message);

inline constexpr std::string_view internal_error_text = "500 Internal Server Error";

// The answer to a request whose handler failed unexpectedly: 500 "500 Internal Server Error".
response internal_error();

}  // namespace clipboard_host::server
