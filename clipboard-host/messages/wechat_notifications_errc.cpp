#include "clipboard-host/messages/wechat_notifications_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::messages {
namespace {

std::string describe(wechat_notifications_errc e) {
  switch (e) {
    case wechat_notifications_errc::invalid_request:
      return "invalid monitor request";
    case wechat_notifications_errc::invalid_conversation:
      return "invalid monitor conversation";
    case wechat_notifications_errc::reader_busy:
      return "notification reader busy";
    case wechat_notifications_errc::reader_unavailable:
      return "notification reader unavailable";
  }
  return "unknown notification reader error";
}

}  // namespace

error_code make_error_code(wechat_notifications_errc e) noexcept {
  static const core::error_category<wechat_notifications_errc> category(
      "clipboard_host.wechat_notifications", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::messages
