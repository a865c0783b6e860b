/*
 * Turns child process error values into error codes whose category finds its text through
 * describe.
 */
#include "clipboard-host/platform/child_process_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::platform {
namespace {

std::string describe(child_process_errc e) {
  switch (e) {
    case child_process_errc::deadline_reached:
      return "killed at the deadline";
    case child_process_errc::cancelled:
      return "cancelled";
    case child_process_errc::output_too_large:
      return "output too large";
  }
  return "unknown child process error";
}

}  // namespace

error_code make_error_code(child_process_errc e) noexcept {
  // Static because an error_code keeps a pointer to its category, not a copy, so the category must
  // outlive the codes.
  static const core::error_category<child_process_errc> category("clipboard_host.child_process",
                                                                 describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::platform
