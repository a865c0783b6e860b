/*
 * Turns clipboard_errc values into error codes that share one category, whose messages come from a
 * switch over the enumerators.
 */
#include "clipboard-host/platform/clipboard_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::platform {
namespace {

std::string describe(clipboard_errc e) {
  switch (e) {
    case clipboard_errc::busy:
      return "clipboard busy";
    case clipboard_errc::data_unavailable:
      return "clipboard data unavailable";
    case clipboard_errc::data_empty:
      return "clipboard data empty";
    case clipboard_errc::data_locked:
      return "clipboard data locked";
    case clipboard_errc::not_supported:
      return "clipboard not supported";
    case clipboard_errc::no_display:
      return "clipboard display unavailable";
    case clipboard_errc::owner_timeout:
      return "clipboard owner did not answer";
  }
  // Reached only by a value outside the enumerators, such as 0 cast to the type.
  return "unknown clipboard error";
}

}  // namespace

error_code make_error_code(clipboard_errc e) noexcept {
  // An error_code refers to its category without owning it, so the category is static and outlives
  // the call.
  static const core::error_category<clipboard_errc> category("clipboard_host.clipboard", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::platform
