// The system clipboard as the clipboard route reads it: a change counter and the Unicode text
// as UTF-16 code units. User32 on Windows; the X11 CLIPBOARD selection elsewhere.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

const boost::system::error_category& clipboard_category() noexcept;
error_code make_error_code(clipboard_errc e) noexcept;

// The raw clipboard. Implementations may block (an X11 owner is asked over the display
// connection), so callers run them on a thread of their own.
class clipboard_backend {
 public:
  virtual ~clipboard_backend() = default;

  // A number that differs after any change of the clipboard; 0 when the system keeps none.
  virtual std::uint32_t sequence_number() = 0;

  // The clipboard's Unicode text as UTF-16 code units, at most `max_units` of them; empty when
  // the clipboard holds no text. Opens and closes the clipboard on the calling thread.
  // Errors: clipboard_errc.
  virtual result<std::u16string> read_unicode_text(std::size_t max_units) = 0;
};

struct system_clipboard_settings {
  // How long a selection owner may take to hand over its text (X11 only).
  std::chrono::milliseconds owner_timeout{1000};
  // The X11 display to read (X11 only); empty means the DISPLAY variable's.
  std::string x11_display;
};

// The clipboard of the desktop this process runs on. Libraries are loaded on first use, so a
// system without them still runs and its reads fail with clipboard_errc::not_supported.
std::shared_ptr<clipboard_backend> make_system_clipboard(system_clipboard_settings settings = {});

}  // namespace clipboard_host::platform

template <>
struct boost::system::is_error_code_enum<clipboard_host::platform::clipboard_errc>
    : std::true_type {};
