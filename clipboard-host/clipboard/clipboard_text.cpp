/*
 * Reads up to max_text_units UTF-16 units from the backend and converts them, passing a read error
 * on unchanged.
 */
#include "clipboard-host/clipboard/clipboard_text.hpp"

#include "clipboard-host/clipboard/utf16_text.hpp"

namespace clipboard_host::clipboard {

result<std::string> clipboardText(platform::clipboard_backend& backend) {
  auto units = backend.read_unicode_text(max_text_units);
  if (!units) return units.error();
  return text_from_utf16_units(*units);
}

}  // namespace clipboard_host::clipboard
