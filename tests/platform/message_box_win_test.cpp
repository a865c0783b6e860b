// The launch-failure message box through real user32: a test thread finds the dialog by its
// caption, reads its text and presses OK.
#include "clipboard-host/platform/message_box.hpp"

#include "clipboard-host/platform/windows.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace clipboard_host::platform {
namespace {

TEST(MessageBox, ShowsCaptionAndTextAndReturnsOnOk) {
  const std::string caption = "Calvetra 测试";
  const std::string text = "无法启动Calvetra客户端。\n\n原因";
  std::atomic<bool> found = false;
  std::wstring shown_text;
  std::thread dismisser([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      // #32770: the dialog class that MessageBoxW uses.
      if (HWND box = ::FindWindowW(L"#32770", win::widen(caption).c_str())) {
        wchar_t buffer[512] = {};
        // 0xFFFF: the id of the box's text control.
        ::GetDlgItemTextW(box, 0xFFFF, buffer, 512);
        shown_text = buffer;
        found = true;
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  show_error_box(caption, text);
  dismisser.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(win::narrow(shown_text), text);
}

}  // namespace
}  // namespace clipboard_host::platform
