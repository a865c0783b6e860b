// The one decoder of records: Boost.JSON parser events in, the members of a record out, by the
// rules of json_record.hpp. It reads a stream as it arrives (the feed answer, the recognition
// body, the session file) or replays a value already read (the small request bodies).
#pragma once

#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/core/result.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>

namespace clipboard_host::core {

struct json_decode_options {
  decode_mode mode = decode_mode::strict;
  // Bounds the bytes (leading white space included) in which the first value must end.
  std::size_t limit = std::numeric_limits<std::size_t>::max();
};

// Decodes the first JSON value of a stream into `record` with the reading rules of
// json_first_value_parser.hpp: what follows the value is not examined, invalid UTF-8 and
// unpaired surrogate escapes read as U+FFFD (json_text keeps the bytes as they came).
class json_record_stream {
 public:
  // `table` and `record`, a record of the table's type, must outlive the stream.
  json_record_stream(const detail::record_table& table, void* record, json_decode_options options);
  ~json_record_stream();
  json_record_stream(const json_record_stream&) = delete;
  json_record_stream& operator=(const json_record_stream&) = delete;

  // Feeds the next chunk; true once the value is complete (stop feeding then). json_text
  // members may point into the chunk until the next call. Errors: decoding_errc::wrong_json_type,
  // invalid_integer, invalid_timestamp (unless lenient), the error of an item callback,
  // decoding_errc::invalid_json, json_too_large, std::errc::not_enough_memory. After an error every
  // call repeats it.
  result<bool> feed(std::string_view chunk);

  // Ends the input. Errors: decoding_errc::json_incomplete, or those of feed.
  result<void> finish();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// A record decoded from a stream, starting from its zero value.
template <class Record>
class json_record_reader {
 public:
  // `table` must outlive the reader.
  explicit json_record_reader(const json_record<Record>& table, json_decode_options options = {})
      : record_(std::make_unique<Record>()), stream_(table, record_.get(), options) {}

  // As json_record_stream::feed and finish.
  result<bool> feed(std::string_view chunk) { return stream_.feed(chunk); }
  result<void> finish() { return stream_.finish(); }

  // What is decoded so far; whole after a successful finish().
  Record& record() noexcept { return *record_; }

 private:
  std::unique_ptr<Record> record_;
  json_record_stream stream_;
};

// Decodes `value` into `record` as the same events would from a stream (a value holds only the
// last of equal keys already). json_text members point into `value`. Errors (strict mode):
// decoding_errc::wrong_json_type, invalid_integer, invalid_timestamp.
result<void> decode_json_value_into(const detail::record_table& table, void* record,
                                    const boost::json::value& value, decode_mode mode);

// Decodes a record from a value, starting from its zero value. Errors:
// decoding_errc::wrong_json_type (also when `value` is no object), decoding_errc::invalid_integer,
// decoding_errc::invalid_timestamp.
template <class Record>
result<Record> decode_record(const boost::json::value& value, const json_record<Record>& table) {
  Record out{};
  if (auto decoded = decode_json_value_into(table, &out, value, decode_mode::strict); !decoded) {
    return decoded.error();
  }
  return out;
}

// Decodes what can be decoded: members of a wrong type, and a value that is not an object,
// leave their fields at zero.
template <class Record>
Record decode_record_leniently(const boost::json::value& value, const json_record<Record>& table) {
  Record out{};
  (void)decode_json_value_into(table, &out, value, decode_mode::lenient);
  return out;
}

}  // namespace clipboard_host::core
