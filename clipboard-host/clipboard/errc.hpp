// Errors of the clipboard route's own rule, beside the reader's platform::clipboard_errc.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::clipboard {

enum class errc {
  // The clipboard's sequence number differs before and after the read: the text may be torn.
  changed_during_read = 1,
};

error_code make_error_code(errc e) noexcept;

}  // namespace clipboard_host::clipboard

template <>
struct boost::system::is_error_code_enum<clipboard_host::clipboard::errc> : std::true_type {};
