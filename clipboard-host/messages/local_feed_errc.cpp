#include "clipboard-host/messages/local_friend_feed_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::messages {
namespace {

std::string describe(feed_errc e) {
  switch (e) {
    case feed_errc::invalid_request:
      return "invalid request";
    case feed_errc::backend_offline:
      return "backend offline";
    case feed_errc::invalid_feed:
      return "invalid feed";
    case feed_errc::batch_limit_exceeded:
      return "feed exceeds batch limit";
  }
  return "unknown feed error";
}

}  // namespace

error_code make_error_code(feed_errc e) noexcept {
  static const core::error_category<feed_errc> category("clipboard_host.local_friend_feed",
                                                        describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::messages
