// Why a helper program run to completion failed after it started.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::platform {

enum class child_process_errc {
  // The deadline passed before the child ended; it was killed.
  deadline_reached = 1,
  // The caller cancelled (the page dropped its request); the child was killed or never started.
  cancelled,
  // The child wrote more than the output limit; it was killed.
  output_too_large,
};

error_code make_error_code(child_process_errc e) noexcept;

}  // namespace clipboard_host::platform

template <>
struct boost::system::is_error_code_enum<clipboard_host::platform::child_process_errc>
    : std::true_type {};
