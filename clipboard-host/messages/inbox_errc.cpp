#include "clipboard-host/messages/inbox_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::messages {
namespace {

std::string describe(inbox_errc e) {
  switch (e) {
    case inbox_errc::invalid_request:
      return "invalid request";
    case inbox_errc::too_many_watched:
      return "too many watched conversations";
    case inbox_errc::message_not_found:
      return "message not found";
    case inbox_errc::library_unavailable:
      return "inbox unavailable: sqlite library missing";
    case inbox_errc::store_unwritable:
      return "inbox unavailable: database cannot be written";
    case inbox_errc::store_locked:
      return "inbox unavailable: database locked by another program";
    case inbox_errc::store_damaged:
      return "inbox unavailable: database damaged";
  }
  return "unknown inbox error";
}

}  // namespace

error_code make_error_code(inbox_errc e) noexcept {
  static const core::error_category<inbox_errc> category("clipboard_host.inbox", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::messages
