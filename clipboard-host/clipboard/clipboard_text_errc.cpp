/*
 * Makes clipboard_text_errc values usable as error codes, with describe supplying the message text
 * through a shared category.
 */
#include "clipboard-host/clipboard/clipboard_text_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::clipboard {
namespace {

std::string describe(clipboard_text_errc e) {
  switch (e) {
    case clipboard_text_errc::changed_during_read:
      return "clipboard changed during the read";
  }
  return "unknown clipboard text error";
}

}  // namespace

error_code make_error_code(clipboard_text_errc e) noexcept {
  // Static because each error code refers to its category by address, so the object must outlive
  // the call.
  static const core::error_category<clipboard_text_errc> category("clipboard_host.clipboard_text",
                                                                  describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::clipboard
