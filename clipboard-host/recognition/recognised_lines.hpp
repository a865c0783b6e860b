// The text a recognizer found, as the route answers it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::recognition {

// True for the characters of Chinese and Japanese writing, which puts no space between words:
// ideographs, kana, CJK punctuation and full-width forms. Hangul is not among them.
bool is_cjk_character(char32_t code_point) noexcept;

// One line as recognised, cleaned: white space at either end removed, and every run of white
// space between two CJK characters removed (recognizers set one between every ideograph);
// spaces between Latin words, or between a word and an ideograph, stay. Punctuation takes the
// width its neighbours call for (settle_punctuation_width), and a lone em dash against an
// ideograph, which the model reads for 一 ("星期—"), becomes 一.
std::string clean_recognised_line(std::string_view line);

// The lines in reading order, each cleaned, blank ones left out, joined by "\n".
std::string join_recognised_lines(const std::vector<std::string>& lines);

}  // namespace clipboard_host::recognition
