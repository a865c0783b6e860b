// The launch-failure message box through real user32: a test thread finds the dialog by its
// caption, reads its text and presses OK.
#include "clipboard-host/platform/message_box.hpp"

#include "tests/support/message_box_watch_win.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace clipboard_host::platform {
namespace {

TEST(MessageBox, ShowsCaptionAndTextAndReturnsOnOk) {
  const std::string caption = "Calvetra 测试";
  const std::string text = "无法启动Calvetra客户端。\n\n原因";
  auto shown =
      std::async(std::launch::async, [&caption] { return testing::dismiss_message_box(caption); });
  show_error_box(caption, text);
  EXPECT_EQ(shown.get(), text);
}

}  // namespace
}  // namespace clipboard_host::platform
