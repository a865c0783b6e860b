// The reading rules of every JSON body and answer, for any Boost.JSON parser handler: only the
// first value counts, it must end within a byte limit, invalid UTF-8 is let through for the
// handler to replace, and unpaired \u surrogate escapes are repaired before the parser sees
// them. json_value_reader builds a value with it; a reader that streams a large body
// (the feed answer, the recognition request) gives its own handler, usually derived from
// json_syntax_handler.
#pragma once

#include "clipboard-host/core/decoding_errc.hpp"
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/json_surrogate_repair.hpp"
#include "clipboard-host/core/result.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace clipboard_host::core {

inline boost::json::parse_options json_reader_options() {
  boost::json::parse_options options;
  options.max_depth = max_json_depth;
  // Invalid bytes are let through; handlers replace them.
  options.allow_invalid_utf8 = true;
  return options;
}

template <class Handler>
class json_first_value_parser {
 public:
  // `limit` bounds the bytes (leading white space included) in which the value must end.
  template <class... Args>
  explicit json_first_value_parser(std::size_t limit, Args&&... handler_args)
      : parser_(json_reader_options(), std::forward<Args>(handler_args)...), remaining_(limit) {}

  // Feeds the next chunk. Returns true once the first value is complete: stop feeding then;
  // the rest of the chunk is not examined. Errors: decoding_errc::invalid_json (a handler's refusal
  // included), decoding_errc::json_too_large (the value does not end within the limit),
  // std::errc::not_enough_memory. After an error every call repeats it.
  result<bool> feed(std::string_view chunk) {
    // result<bool> cannot tell an error_code from a bool on its own.
    const auto failed = [&] { return result<bool>(boost::system::in_place_error, failure_); };
    if (failure_) return failed();
    if (parser_.done()) return true;

    const std::string_view allowed = chunk.substr(0, std::min(chunk.size(), remaining_));
    remaining_ -= allowed.size();
    if (auto parsed = parse(repair_.repair(allowed), true); !parsed) {
      failure_ = parsed.error();
      return failed();
    }
    if (parser_.done()) return true;
    if (allowed.size() < chunk.size()) {
      failure_ = decoding_errc::json_too_large;
      return failed();
    }
    return false;
  }

  // Ends the input. Errors: decoding_errc::json_incomplete when it ended before the value (an empty
  // input included), or the error of an earlier feed.
  result<void> finish() {
    if (failure_) return failure_;
    if (parser_.done()) return {};
    if (auto parsed = parse(repair_.flush(), false); !parsed) {
      failure_ = parsed.error();
      return failure_;
    }
    // The parser accepted the end of input, so the value is complete.
    return {};
  }

  Handler& handler() noexcept { return parser_.handler(); }

 private:
  // Parses repaired bytes; `more` is false at the end of the input.
  result<void> parse(std::string_view bytes, bool more) {
    boost::json::error_code ec;
    parser_.handler().on_input(bytes);
    try {
      parser_.write_some(more, bytes.data(), bytes.size(), ec);
      // An exception ends the reading for good: the handler is not asked again after one.
      parser_.handler().on_input_done();
    } catch (const std::bad_alloc&) {
      return std::make_error_code(std::errc::not_enough_memory);
    } catch (const std::length_error&) {
      return std::make_error_code(std::errc::not_enough_memory);
    }
    if (ec == boost::json::error::incomplete) return decoding_errc::json_incomplete;
    if (ec) return decoding_errc::invalid_json;
    return {};
  }

  boost::json::basic_parser<Handler> parser_;
  json_surrogate_repair repair_;
  std::size_t remaining_;
  error_code failure_;
};

}  // namespace clipboard_host::core
