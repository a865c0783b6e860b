// The limits both child runners share: waits that never stop short of the deadline, and the
// output cap.
#include "clipboard-host/platform/child_process_limits.hpp"

#include <gtest/gtest.h>

namespace clipboard_host::platform::detail {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcessLimits, WaitsRoundUpToTheDeadlineWithinTheCap) {
  const auto now = std::chrono::steady_clock::time_point(100s);
  const struct {
    std::chrono::nanoseconds left;
    long long cap;
    long long expected;
  } cases[] = {
      {-1ms, 1000, 0}, {0ns, 1000, 0},    {1ns, 1000, 1},
      {1ms, 1000, 1},  {1500us, 1000, 2}, {6s, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left.count());
    EXPECT_EQ(wait_milliseconds(now + c.left, now, c.cap), c.expected);
  }
}

TEST(ChildProcessLimits, OutputCaptureRefusesBytesPastItsLimit) {
  output_capture capture(5);
  EXPECT_TRUE(capture.append("abc"));
  EXPECT_FALSE(capture.append("def"));
  EXPECT_TRUE(capture.append("de"));
  EXPECT_FALSE(capture.append("f"));
  EXPECT_TRUE(capture.append(""));
  EXPECT_EQ(capture.take(), "abcde");
}

}  // namespace
}  // namespace clipboard_host::platform::detail
