// Text rules shared by every route: Unicode white space, trimming, code-point counts, and the
// conversions between UTF-8 and UTF-16 that the Windows side and the JSON writer need.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace clipboard_host::core {

inline constexpr char32_t replacement_character = U'\uFFFD';

// One step through UTF-8 text. An invalid sequence is taken one byte at a time: each such byte
// reads as U+FFFD with length 1 and valid false.
struct utf8_unit {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool valid = false;
};

// Decodes the unit that starts at `pos` (which must be before the end). Overlong forms,
// encoded surrogates and values above U+10FFFF are invalid.
utf8_unit decode_utf8_unit(std::string_view text, std::size_t pos) noexcept;

// Appends the UTF-8 form of a scalar value; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// True for the Unicode white-space characters: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 (not U+200B, not U+FEFF).
bool is_unicode_space(char32_t code_point) noexcept;

// The text without Unicode white space at either end; invalid bytes are never white space.
std::string_view trim_unicode_space(std::string_view text) noexcept;

// The text without spaces and tabs at either end: the white space that HTTP allows around a
// header's values and list members.
std::string_view trim_space_and_tab(std::string_view text) noexcept;

// True when the text is empty after trimming Unicode white space.
bool is_blank(std::string_view text) noexcept;

// The number of characters: valid UTF-8 sequences, plus one for each invalid byte.
std::size_t count_code_points(std::string_view text) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// The text with each invalid byte replaced by U+FFFD; valid text comes back unchanged.
std::string make_valid_utf8(std::string_view text);

// UTF-16 code units of the text; each invalid byte becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 form of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace clipboard_host::core
