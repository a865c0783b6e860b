/*
 * Gives errc values their Boost.System category: make_error_code stores the number with
 * core_category(), and message() turns it back into text.
 */
#include "clipboard-host/core/errc.hpp"

#include <string>

namespace clipboard_host::core {
namespace {

class category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "clipboard_host.core"; }

  std::string message(int value) const override {
    switch (static_cast<errc>(value)) {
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
    // Any int can arrive here, so a number without a case still gets a text.
    return "unknown core error";
  }
};

}  // namespace

const boost::system::error_category& core_category() noexcept {
  // A category without an id equals only itself, so codes compare equal only if they share this
  // one instance.
  static const category instance;
  return instance;
}

error_code make_error_code(errc e) noexcept { return {static_cast<int>(e), core_category()}; }

}  // namespace clipboard_host::core
