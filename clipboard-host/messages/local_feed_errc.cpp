/*
 * Ties the relay's failures to the error_code system: a code holds the enumerator's number and a
 * category built with describe for the texts.
 */
#include "clipboard-host/messages/local_feed_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::messages {
namespace {

std::string describe(local_feed_errc e) {
  switch (e) {
    case local_feed_errc::invalid_request:
      return "invalid request";
    case local_feed_errc::backend_offline:
      return "backend offline";
    case local_feed_errc::invalid_feed:
      return "invalid feed";
    case local_feed_errc::batch_limit_exceeded:
      return "feed exceeds batch limit";
  }
  // Reached only for a number outside the enumeration, such as 0.
  return "unknown local feed error";
}

}  // namespace

error_code make_error_code(local_feed_errc e) noexcept {
  // An error_code only points to its category, so this one object is static and shared by the
  // codes made here.
  static const core::error_category<local_feed_errc> category("clipboard_host.local_feed",
                                                              describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::messages
