// The locale lane's own check: its suites really run in the code page that it asks for (936 for
// the Chinese lane), so that a mangled text there is a failure and not a missing translation.
#include <gtest/gtest.h>

#include <string>

#include "clipboard-host/platform/environment.hpp"
#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::platform {
namespace {

TEST(CodePage, IsTheOneTheLaneAsksFor) {
  const auto expected = environment_variable("CLIPBOARD_HOST_EXPECTED_CODE_PAGE");
  if (!expected) GTEST_SKIP() << "not a locale lane";
  EXPECT_EQ(std::to_string(::GetACP()), *expected);
}

}  // namespace
}  // namespace clipboard_host::platform
