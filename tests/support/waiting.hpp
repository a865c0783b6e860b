// Waiting in tests for something that happens in another thread or process. CI shares two cores
// between several suites: a wait ends as soon as its event comes, and the limit only ends a wait
// for an event that never will, so it is generous.
#pragma once

#include <chrono>
#include <thread>

namespace clipboard_host::testing {

inline constexpr std::chrono::milliseconds event_limit = std::chrono::seconds(20);

// Asks `done` again every few milliseconds until it holds or `limit` has passed; false when it
// never held.
template <class Condition>
bool wait_until(Condition&& done, std::chrono::milliseconds limit = event_limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace clipboard_host::testing
