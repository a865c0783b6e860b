#include "tests/support/message_box_watch_win.hpp"

#include "clipboard-host/platform/windows.hpp"

#include <thread>

namespace clipboard_host::testing {

std::optional<std::string> dismiss_message_box(const std::string& caption,
                                               std::chrono::milliseconds limit) {
  const std::wstring wide_caption = platform::win::widen(caption);
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    // #32770: the dialog class that MessageBoxW uses.
    if (HWND box = ::FindWindowW(L"#32770", wide_caption.c_str())) {
      // A box found the moment it was created may not have its text yet.
      wchar_t text[1024] = {};
      // 0xFFFF: the id of the box's text control.
      while (::GetDlgItemTextW(box, 0xFFFF, text, 1024) == 0 &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      return platform::win::narrow(text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace clipboard_host::testing
