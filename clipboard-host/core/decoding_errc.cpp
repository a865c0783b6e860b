#include "clipboard-host/core/errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::core {
namespace {

std::string describe(errc e) {
  switch (e) {
    case errc::invalid_json:
      return "invalid json";
    case errc::json_incomplete:
      return "json value incomplete";
    case errc::json_too_large:
      return "json value exceeds size limit";
    case errc::wrong_json_type:
      return "wrong json type";
    case errc::invalid_integer:
      return "invalid integer";
    case errc::invalid_timestamp:
      return "invalid timestamp";
  }
  return "unknown core error";
}

}  // namespace

error_code make_error_code(errc e) noexcept {
  static const core::error_category<errc> category("clipboard_host.core", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::core
