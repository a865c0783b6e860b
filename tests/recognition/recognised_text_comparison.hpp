// How the local recognizer's tests compare what it read with what a screenshot shows, on Linux
// and under Wine alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::recognition::testing {

// The highest character error rate allowed on a chat screenshot of ordinary text, whatever its
// theme or format.
inline constexpr double screenshot_error_bound = 0.04;

// The text without white space, with full-width punctuation read as its ASCII form: recognizers
// differ on both, the words must not.
std::string normalised(std::string_view text);

// The lines of a text split at "\n".
std::vector<std::string> lines_of(std::string_view text);

// The edit distance between the normalised texts over the normalised expected text's length.
double character_error_rate(std::string_view got, std::string_view expected);

}  // namespace clipboard_host::recognition::testing
