// The launch-failure message box.
#pragma once

#include <string_view>

namespace clipboard_host::platform {

// Shows an error box with one OK button and returns when the user dismisses it. Without a
// windowing system the caption and text go to standard error.
void show_error_box(std::string_view caption, std::string_view text);

}  // namespace clipboard_host::platform
