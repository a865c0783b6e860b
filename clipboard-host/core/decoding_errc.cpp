/*
 * Turns decoding_errc values into error codes, each pairing the enum's number with one shared
 * category that gets its texts from describe.
 */
#include "clipboard-host/core/decoding_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::core {
namespace {

std::string describe(decoding_errc e) {
  switch (e) {
    case decoding_errc::invalid_json:
      return "invalid json";
    case decoding_errc::json_incomplete:
      return "json value incomplete";
    case decoding_errc::json_too_large:
      return "json value exceeds size limit";
    case decoding_errc::wrong_json_type:
      return "wrong json type";
    case decoding_errc::invalid_integer:
      return "invalid integer";
    case decoding_errc::invalid_timestamp:
      return "invalid timestamp";
  }
  // Reached by numbers that are no enumerator, such as 0, because message() casts whatever int it
  // is given.
  return "unknown decoding error";
}

}  // namespace

error_code make_error_code(decoding_errc e) noexcept {
  // Built on the first call and shared by later ones.
  static const core::error_category<decoding_errc> category("clipboard_host.decoding", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::core
