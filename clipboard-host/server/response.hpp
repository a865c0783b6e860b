// The answer a handler gives: a status, headers and a body of one of three kinds: held in memory,
// read from a file, or produced piece by piece while the answer is written.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// The producer of a streamed body: each call gives the next piece when it is ready (an awaitable
// run on the connection's own loop), or nothing at the end. An empty piece is skipped. The
// connection stops asking, and destroys the producer, when the page hangs up or the server
// closes: a producer that waits long must let that cancellation through its waits.
using body_producer = std::function<boost::asio::awaitable<std::optional<std::string>>()>;

// The body kinds, in the order the connection tells them apart.
enum class body_kind { text, file, stream };

struct response {
  http::status status = http::status::ok;
  http::fields headers;

  // The body when `file` is empty.
  std::string body;

  // A file body: `segments` are sent in order (a whole file is one segment; several ranges
  // interleave literal part headers with file ranges). The file is closed with the response.
  std::shared_ptr<boost::beast::file> file;
  std::vector<body_segment> segments;

  // A streamed body, sent with chunked transfer coding as the pieces come and so without a
  // Content-Length; `body` and `file` are not sent then. After it the connection goes on.
  body_producer stream;

  // Header lines written after `headers` as they stand ("Name: value\r\n" each): text that
  // lives as long as the program, for the headers the gate puts on every answer, which then
  // cost no copy and no lookup.
  std::string_view fixed_fields;

  // Set by the content serving's own error answers, which carry no "Cache-Control".
  bool omit_cache_control = false;

  // Close the connection after this answer.
  bool close = false;

  body_kind kind() const {
    return stream ? body_kind::stream : file ? body_kind::file : body_kind::text;
  }

  // Total body length in bytes; 0 for a stream, whose length is not known ahead.
  std::uint64_t body_size() const;
};

// The plain-text refusal shared by every route: the message and a newline, "text/plain;
// charset=utf-8" and "X-Content-Type-Options: nosniff".
response error_answer(http::status status, std::string_view message);

inline constexpr std::string_view internal_error_text = "500 Internal Server Error";

// The answer to a request whose handler failed unexpectedly: 500 "500 Internal Server Error".
response internal_error();

}  // namespace clipboard_host::server
