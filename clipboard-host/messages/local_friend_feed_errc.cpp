#include "clipboard-host/messages/local_friend_feed_errc.hpp"

#include <string>

namespace clipboard_host::messages {
namespace {

class category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "clipboard_host.local_friend_feed"; }

  std::string message(int value) const override {
    switch (static_cast<feed_errc>(value)) {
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
};

}  // namespace

const boost::system::error_category& feed_category() noexcept {
  static const category instance;
  return instance;
}

error_code make_error_code(feed_errc e) noexcept { return {static_cast<int>(e), feed_category()}; }

}  // namespace clipboard_host::messages
