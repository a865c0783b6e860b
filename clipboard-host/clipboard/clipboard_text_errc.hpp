// Errors of the clipboard text route's own rule, beside the reader's platform::clipboard_errc.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::clipboard {

enum class clipboard_text_errc {
  // The clipboard's sequence number differs before and after the read: the text may be torn.
  changed_during_read = 1,
};

error_code make_error_code(clipboard_text_errc e) noexcept;

}  // namespace clipboard_host::clipboard

template <>
struct boost::system::is_error_code_enum<clipboard_host::clipboard::clipboard_text_errc>
    : std::true_type {};
