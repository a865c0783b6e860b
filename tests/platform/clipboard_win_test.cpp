// The system clipboard through real user32: text put there from outside the program (xclip on
// the X11 side of Wine), and text set by the test itself, read back with a changed sequence
// number.
#include "clipboard-host/platform/clipboard.hpp"

#include "clipboard-host/platform/clipboard_watch.hpp"
#include "clipboard-host/platform/windows.hpp"
#include "tests/support/waiting.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace clipboard_host::platform {
namespace {

// The text that with_x11_clipboard.sh is given in tests/platform/CMakeLists.txt.
constexpr char16_t x11_text[] = u"Grüße, 世界 😀 clipboard-host";

// An error's message as UTF-16 (ASCII), to show in place of a text.
std::u16string core_message(const error_code& error) {
  const std::string message = error.message();
  return std::u16string(message.begin(), message.end());
}

// The clipboard's text up to its terminating NUL, or the reason it could not be read.
std::u16string read_text(clipboard_backend& clipboard, std::size_t max_units = 65536) {
  auto text = clipboard.read_unicode_text(max_units);
  if (!text) return u"<" + core_message(text.error()) + u">";
  return text->substr(0, text->find(u'\0'));
}

// Replaces the clipboard's content with `text` as CF_UNICODETEXT.
bool set_clipboard_text(const std::u16string& text) {
  if (!::OpenClipboard(nullptr)) return false;
  bool done = false;
  const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
  if (::EmptyClipboard()) {
    if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* target = ::GlobalLock(memory)) {
        std::memcpy(target, text.c_str(), bytes);
        ::GlobalUnlock(memory);
        done = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
      }
      // The clipboard owns the memory once SetClipboardData succeeded.
      if (!done) ::GlobalFree(memory);
    }
  }
  ::CloseClipboard();
  return done;
}

TEST(SystemClipboardWin, ReadsTextPutThereByAnotherProgram) {
  if (std::getenv("CLIPBOARD_HOST_X11_TEXT_SET") == nullptr) {
    GTEST_SKIP() << "run through with_x11_clipboard.sh, which sets the text";
  }
  const auto clipboard = make_system_clipboard();
  EXPECT_EQ(read_text(*clipboard), x11_text);
}

TEST(SystemClipboardWin, ANewTextChangesTheSequenceNumberAndReadsBack) {
  const auto clipboard = make_system_clipboard();
  const std::u16string texts[] = {u"first 第一", u"second \xD83D\xDE00 line\r\nend"};
  std::uint32_t previous = clipboard->sequence_number();
  for (const auto& text : texts) {
    ASSERT_TRUE(set_clipboard_text(text));
    const std::uint32_t now = clipboard->sequence_number();
    // Only a change is promised: Wine steps the number by more than one.
    EXPECT_NE(now, previous);
    EXPECT_EQ(read_text(*clipboard), text);
    previous = now;
  }
  EXPECT_EQ(read_text(*clipboard, 6), u"second");
}

TEST(ClipboardWatchWin, TellsEachTextSetOnTheClipboardUntilStopped) {
  std::atomic<int> told = 0;
  auto watch = watch_clipboard({}, [&told] { ++told; });
  ASSERT_TRUE(watch) << watch.error().message();
  for (const auto* text : {u"watched 一", u"watched 二"}) {
    const int before = told;
    ASSERT_TRUE(set_clipboard_text(text));
    EXPECT_TRUE(testing::wait_until([&] { return told > before; }))
        << "no change told after " << before;
  }
  watch->reset();
  // Stopped: a change now reaches no one.
  const int after_stop = told;
  ASSERT_TRUE(set_clipboard_text(u"unwatched"));
  EXPECT_EQ(told, after_stop);
}

}  // namespace
}  // namespace clipboard_host::platform
