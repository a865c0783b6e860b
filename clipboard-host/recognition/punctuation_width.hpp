// The width of the punctuation in a recognised line, from the text around each mark: the
// recognition model reads "(" for "（" or "，" for "," about as often as it reads a character
// wrong, and the text itself says which is meant.
#pragma once

#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// The line with each of ( ) , . : ; ! ? ~ and their full-width forms in the width its neighbours
// call for, spaces skipped: full-width beside Chinese or Japanese text (a full stop "。" only after
// it, at the end of a clause or before more of it), half-width between Latin letters and digits
// ("3,840", "16:30", "Road, Shenzhen"), and half-width after Latin text at the end of a line that
// has no CJK at all. A run of marks takes one width; a run of dots ("...") stays as read. A pair of
// brackets takes one width together: full-width around text with CJK in it, half-width around
// Latin text only ("a(b)", "发送(S)"). Anything else is left as read.
std::string settle_punctuation_width(std::string_view line);

}  // namespace clipboard_host::recognition
