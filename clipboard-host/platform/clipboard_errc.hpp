// Errors of the system clipboard reader.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::platform {

// Why a clipboard read failed. These texts stay inside the process.
enum class clipboard_errc {
  // Another thread or program holds the clipboard open.
  busy = 1,
  // The clipboard announced Unicode text but handed over no data.
  data_unavailable,
  // The text's memory has a size of 0.
  data_empty,
  // The text's memory could not be locked for reading.
  data_locked,
  // The system's clipboard procedures or libraries could not be loaded.
  not_supported,
  // No display server to ask, or its connection broke during the read.
  no_display,
  // The owner of the selection did not hand over its text in time.
  owner_timeout,
};

error_code make_error_code(clipboard_errc e) noexcept;

}  // namespace clipboard_host::platform

template <>
struct boost::system::is_error_code_enum<clipboard_host::platform::clipboard_errc>
    : std::true_type {};
