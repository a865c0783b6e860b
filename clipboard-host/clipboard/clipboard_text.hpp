// The clipboard reader: the clipboard's Unicode text as the route answers it.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/clipboard.hpp"

#include <string>

namespace clipboard_host::clipboard {

// The clipboard's text, converted by text_from_utf16_units; empty when the clipboard holds no
// text. Blocks while the clipboard is read. Errors: platform::clipboard_errc.
result<std::string> clipboardText(platform::clipboard_backend& backend);

}  // namespace clipboard_host::clipboard
