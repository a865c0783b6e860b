// Reading JSON from request bodies and service answers: the first value of a stream, a whole
// text, and the strict "exactly one value" test. Strings come out as valid UTF-8.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace clipboard_host::core {

// Deepest nesting of arrays and objects that a reader accepts.
inline constexpr std::size_t max_json_depth = 1000;

// Reads the first JSON value of a stream fed chunk by chunk and ignores what follows it.
// Invalid UTF-8 in strings and keys, and unpaired \u surrogate escapes, read as U+FFFD.
// Objects keep their members in input order; of members with equal keys only the last is
// kept, at its own position, so that later keys still win over earlier ones.
class json_value_reader {
 public:
  // `limit` bounds the bytes (leading white space included) in which the value must end.
  explicit json_value_reader(std::size_t limit = std::numeric_limits<std::size_t>::max());
  ~json_value_reader();
  json_value_reader(json_value_reader&&) noexcept;
  json_value_reader& operator=(json_value_reader&&) noexcept;

  // Feeds the next chunk. Returns true once the first value is complete: stop feeding then;
  // the rest of the chunk is not examined. Errors: decoding_errc::invalid_json,
  // decoding_errc::json_too_large (the value does not end within the limit). After an error every
  // call repeats it.
  result<bool> feed(std::string_view chunk);

  // Ends the input and hands over the value. Errors: decoding_errc::json_incomplete when the input
  // ended first (an empty input included), or the error of an earlier feed.
  result<boost::json::value> finish();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// The first JSON value of a whole text, with the rules of json_value_reader.
result<boost::json::value> read_first_json_value(
    std::string_view text, std::size_t limit = std::numeric_limits<std::size_t>::max());

// True when the bytes hold exactly one JSON value with only JSON white space around it.
// Invalid UTF-8 in strings and unpaired surrogate escapes do not make it invalid.
bool is_single_json_value(std::string_view bytes);

}  // namespace clipboard_host::core
