// The system clipboard as the clipboard route reads it: a change counter and the Unicode text
// as UTF-16 code units. User32 on Windows; the X11 CLIPBOARD selection elsewhere.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/clipboard_errc.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace clipboard_host::platform {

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
