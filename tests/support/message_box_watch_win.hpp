// Windows tests: finds a message box by its caption on another thread, reads its text and
// presses OK, so that a test can drive code that shows one (in this process or a child).
#pragma once

#include "tests/support/waiting.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace clipboard_host::testing {

// Waits up to `limit` for a message box captioned `caption` (UTF-8), dismisses it with OK and
// gives its text; nothing when none appeared in time. A box that appeared is given up to
// event_limit more for its text, whatever `limit` is.
std::optional<std::string> dismiss_message_box(const std::string& caption,
                                               std::chrono::milliseconds limit = event_limit);

}  // namespace clipboard_host::testing
