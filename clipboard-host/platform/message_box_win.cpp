#include "clipboard-host/platform/message_box.hpp"

#include "clipboard-host/platform/shared_library.hpp"
#include "clipboard-host/platform/windows.hpp"

#include <cstdio>
#include <optional>

namespace clipboard_host::platform {
namespace {

using message_box_w = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

// user32 is loaded on first use, as the clipboard does, so that a start without it fails here
// and not at process load.
message_box_w load_message_box() {
  static const std::optional<shared_library> user32 = shared_library::open("user32.dll");
  static const message_box_w procedure = [] {
    message_box_w loaded = nullptr;
    if (user32) user32->bind("MessageBoxW", loaded);
    return loaded;
  }();
  return procedure;
}

}  // namespace

void show_error_box(std::string_view caption, std::string_view text) {
  constexpr UINT error_icon_ok_button = 0x10;
  if (const auto message_box = load_message_box()) {
    message_box(nullptr, win::widen(text).c_str(), win::widen(caption).c_str(),
                error_icon_ok_button);
  }
}

}  // namespace clipboard_host::platform
