// Base64 in the standard alphabet with padding, as data URLs and -EncodedCommand carry it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::core {

// The padded Base64 text of `bytes`.
std::string base64_encode(std::string_view bytes);

// The bytes of padded Base64 text, or nothing when the text is not that: a length that is not a
// multiple of four, a character outside the alphabet (white space included), or padding other
// than one or two '=' at the very end.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace clipboard_host::core
