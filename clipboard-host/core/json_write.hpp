// Writing JSON for the page and for outside services: compact, with the escapes that keep the
// text safe to embed in HTML, and answers that end with a newline.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::core {

// Appends `text` as a JSON string: '"' and '\' escaped; \n, \r, \t as such; other control
// characters as \u00XX; '<', '>', '&', U+2028, U+2029 as \u003c, \u003e, \u0026, \u2028,
// \u2029; each invalid UTF-8 byte as U+FFFD; everything else as raw UTF-8.
void append_json_string(std::string& out, std::string_view text);

// Writes one JSON string whose text arrives in pieces, escaped as append_json_string does; a
// UTF-8 sequence split between pieces is joined, not replaced. Writes the opening quote when
// constructed and the closing one in finish().
class json_string_stream {
 public:
  explicit json_string_stream(std::string& out);
  json_string_stream(const json_string_stream&) = delete;
  json_string_stream& operator=(const json_string_stream&) = delete;

  void append(std::string_view piece);
  // Writes what is held back (an unfinished sequence, as invalid) and the closing quote.
  void finish();

 private:
  std::string& out_;
  // At most three bytes of a sequence that the next piece may finish.
  std::string held_;
};

// Appends a value compactly; object members in their stored order (records are built in
// declaration order, ad-hoc maps in sorted key order). A non-finite number is written as null.
void append_json(std::string& out, const boost::json::value& value);

std::string write_json(const boost::json::value& value);

// The value followed by a newline, as the system's JSON answers are sent.
std::string write_json_answer(const boost::json::value& value);

// Writes JSON piece by piece into a string, placing commas and colons itself; for answers
// built straight from records without an intermediate value. Calls must nest properly.
class json_writer {
 public:
  json_writer& begin_object();
  json_writer& end_object();
  json_writer& begin_array();
  json_writer& end_array();
  // The key of the next member.
  json_writer& key(std::string_view name);
  json_writer& string(std::string_view text);
  json_writer& integer(std::int64_t number);
  json_writer& boolean(bool flag);
  json_writer& null();
  json_writer& value(const boost::json::value& value);

  const std::string& text() const { return out_; }
  // Hands over the text followed by a newline.
  std::string take_answer();

 private:
  void separate();

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace clipboard_host::core
