#include "tests/support/message_box_watch_win.hpp"

#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::testing {

std::optional<std::string> dismiss_message_box(const std::string& caption,
                                               std::chrono::milliseconds limit) {
  const std::wstring wide_caption = platform::win::widen(caption);
  HWND box = nullptr;
  // #32770: the dialog class that MessageBoxW uses.
  const auto found = [&] {
    return (box = ::FindWindowW(L"#32770", wide_caption.c_str())) != nullptr;
  };
  if (!wait_until(found, limit)) return std::nullopt;
  // A box found the moment it was created may not have its text yet.
  wchar_t text[1024] = {};
  // 0xFFFF: the id of the box's text control.
  wait_until([&] { return ::GetDlgItemTextW(box, 0xFFFF, text, 1024) != 0; });
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  return platform::win::narrow(text);
}

}  // namespace clipboard_host::testing
