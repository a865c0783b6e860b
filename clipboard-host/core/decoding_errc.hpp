// Decoding errors of the core helpers: reading JSON into records and parsing timestamps.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::core {

enum class decoding_errc {
  // The bytes are not JSON (syntax, nesting too deep).
  invalid_json = 1,
  // The input ended before its first JSON value did.
  json_incomplete,
  // The size limit was reached before the first JSON value ended.
  json_too_large,
  // A value's JSON type does not fit the field it fills.
  wrong_json_type,
  // A number for an integer field has a fraction or exponent, or does not fit the field.
  invalid_integer,
  // A text is not an RFC 3339 date-time.
  invalid_timestamp,
};

error_code make_error_code(decoding_errc e) noexcept;

}  // namespace clipboard_host::core

template <>
struct boost::system::is_error_code_enum<clipboard_host::core::decoding_errc> : std::true_type {};
