// The system's secure random source.
#include "clipboard-host/platform/secure_random.hpp"

#include "tests/support/result_matchers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace clipboard_host::platform {
namespace {

using testing::IsOk;

// Two independent fills of 4096 bytes match, or one stays all zero, with a chance of 1 in 2^32768,
// so neither comparison fails by luck.
TEST(SecureRandom, FillsLargeAndEmptyBuffersWithDifferentBytesEachTime) {
  std::array<std::byte, 4096> first{};
  std::array<std::byte, 4096> second{};
  ASSERT_THAT(fill_secure_random(first), IsOk());
  ASSERT_THAT(fill_secure_random(second), IsOk());
  EXPECT_NE(first, second);
  EXPECT_NE(first, decltype(first){});
  // An empty buffer is valid input and gives success.
  EXPECT_THAT(fill_secure_random({}), IsOk());
}

}  // namespace
}  // namespace clipboard_host::platform
