/*
 * Makes the clipboard error enum usable as a Boost error_code. make_error_code() pairs the enum's
 * number with the category defined here, whose message() casts that number back to pick the text.
 */
#include "clipboard-host/platform/clipboard.hpp"

#include <string>

namespace clipboard_host::platform {
namespace {

class category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "clipboard_host.clipboard"; }

  std::string message(int value) const override {
    switch (static_cast<clipboard_errc>(value)) {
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
    // Reached when the number matches no case, as an error_code can carry any int.
    return "unknown clipboard error";
  }
};

}  // namespace

const boost::system::error_category& clipboard_category() noexcept {
  // One shared instance, because Boost by default tells categories apart by address; a second
  // object would make equal errors compare unequal.
  static const category instance;
  return instance;
}

error_code make_error_code(clipboard_errc e) noexcept {
  return {static_cast<int>(e), clipboard_category()};
}

}  // namespace clipboard_host::platform
