// How a child's end reads in the launch-failure box: exit codes as the system writes them.
#include <gtest/gtest.h>

#include "clipboard-host/platform/client_shell_process.hpp"

namespace clipboard_host::platform {
namespace {

TEST(ExitStatus, ReadsAsTheSystemWritesIt) {
  const struct {
    exit_status status;
    const char* text;
  } cases[] = {
      {{0, false}, "exit status 0"},
      {{3, false}, "exit status 3"},
      {{255, false}, "exit status 255"},
      {{0x7FFFFFFF, false}, "exit status 2147483647"},
      // Windows status values, unsigned and in hexadecimal.
      {{static_cast<int>(0x80000003u), false}, "exit status 0x80000003"},
      {{static_cast<int>(0xC0000005u), false}, "exit status 0xC0000005"},
      {{static_cast<int>(0xC000013Au), false}, "exit status 0xC000013A"},
      {{static_cast<int>(0xFFFFFFFFu), false}, "exit status 0xFFFFFFFF"},
      {{2, true}, "signal: 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe(c.status), c.text);
  }
}

}  // namespace
}  // namespace clipboard_host::platform
