// Clipboard text from UTF-16 code units: the length cap, the end at the first NUL unit, and
// surrogates that form no pair kept in their WTF-8 form rather than replaced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace clipboard_host::clipboard {

// The most UTF-16 code units of clipboard text that the route answers with.
inline constexpr std::size_t max_text_units = 65536;

// UTF-8 of the first max_text_units units, ending before the first NUL unit. A high surrogate
// followed by a low one becomes one four-byte character; any other surrogate unit (unpaired,
// or a pair cut by the cap) becomes the three bytes of its own code point.
std::string text_from_utf16_units(std::u16string_view units);

}  // namespace clipboard_host::clipboard
