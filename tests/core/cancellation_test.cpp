/*
 * Exercises cancel_source, the tokens it hands out and the registrations that tie callbacks to
 * them, with counters and flags showing when a callback ran.
 */
#include "clipboard-host/core/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace clipboard_host::core {
namespace {

TEST(Cancellation, FiresRegisteredCallbacksOnceAndLateRegistrationsAtOnce) {
  cancel_source source;
  int fired = 0;
  // The registration is kept in a variable because its destruction withdraws the callback.
  auto registration = source.token().on_cancel([&] { ++fired; });
  source.cancel();
  source.cancel();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(source.token().cancelled());

  // The source is already cancelled, so the callback runs inside on_cancel.
  auto late = source.token().on_cancel([&] { ++fired; });
  EXPECT_EQ(fired, 2);
}

TEST(Cancellation, UnregisteredCallbackNeverRuns) {
  cancel_source source;
  bool fired = false;
  {
    // The registration dies at the closing brace, before cancel is called.
    auto registration = source.token().on_cancel([&] { fired = true; });
  }
  source.cancel();
  EXPECT_FALSE(fired);
}

TEST(Cancellation, DefaultTokenIsNeverCancelled) {
  cancel_token token;
  EXPECT_FALSE(token.cancelled());
  bool fired = false;
  auto registration = token.on_cancel([&] { fired = true; });
  EXPECT_FALSE(fired);
}

TEST(Cancellation, FiresAcrossThreads) {
  cancel_source source;
  std::atomic<bool> fired = false;
  auto registration = source.token().on_cancel([&] { fired = true; });
  // Joining first guarantees that cancel has returned before the flag is read.
  std::thread([&] { source.cancel(); }).join();
  EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace clipboard_host::core
