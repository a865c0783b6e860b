#include "clipboard-host/clipboard/errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::clipboard {
namespace {

std::string describe(errc e) {
  switch (e) {
    case errc::changed_during_read:
      return "clipboard changed during the read";
  }
  return "unknown clipboard route error";
}

}  // namespace

error_code make_error_code(errc e) noexcept {
  static const core::error_category<errc> category("clipboard_host.clipboard_text", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::clipboard
