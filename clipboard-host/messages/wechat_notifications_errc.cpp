#include "clipboard-host/messages/wechat_notifications_errc.hpp"

#include <string>

namespace clipboard_host::messages {
namespace {

class category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "clipboard_host.wechat_notifications"; }

  std::string message(int value) const override {
    switch (static_cast<notifications_errc>(value)) {
      case notifications_errc::invalid_request:
        return "invalid monitor request";
      case notifications_errc::invalid_conversation:
        return "invalid monitor conversation";
      case notifications_errc::reader_busy:
        return "notification reader busy";
      case notifications_errc::reader_unavailable:
        return "notification reader unavailable";
    }
    return "unknown notification reader error";
  }
};

}  // namespace

const boost::system::error_category& notifications_category() noexcept {
  static const category instance;
  return instance;
}

error_code make_error_code(notifications_errc e) noexcept {
  return {static_cast<int>(e), notifications_category()};
}

}  // namespace clipboard_host::messages
