/*
 * Gives child process errors a category of their own, which pairs each number with a name and a
 * readable message.
 */
#include "clipboard-host/platform/child_process.hpp"

#include <string>

namespace clipboard_host::platform {
namespace {

class child_process_category_impl final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "clipboard_host.child_process"; }
  std::string message(int value) const override {
    switch (static_cast<child_process_errc>(value)) {
      case child_process_errc::deadline_reached:
        return "killed at the deadline";
      case child_process_errc::cancelled:
        return "cancelled";
      case child_process_errc::output_too_large:
        return "output too large";
    }
    // Reached for a number outside the enum, which an error_code can hold.
    return "unknown child process error";
  }
};

}  // namespace

const boost::system::error_category& child_process_category() noexcept {
  // Categories like this one compare by address, so every call must return the same object.
  static const child_process_category_impl category;
  return category;
}

error_code make_error_code(child_process_errc e) noexcept {
  return error_code(static_cast<int>(e), child_process_category());
}

}  // namespace clipboard_host::platform
