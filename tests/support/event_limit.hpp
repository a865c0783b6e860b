// How long a test waits for something that happens in another thread or process. CI shares
// two cores between several suites: a wait ends as soon as its event comes, and the limit only
// ends a wait for an event that never will, so it is generous.
#pragma once

#include <chrono>

namespace clipboard_host::testing {

inline constexpr std::chrono::milliseconds event_limit = std::chrono::seconds(20);

}  // namespace clipboard_host::testing
