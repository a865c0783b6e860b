// The X11 clipboard for real: a private Xvfb server, xclip as the selection's owner, and the
// route served on loopback over that clipboard.
#include "clipboard-host/clipboard/read_clipboard_text.hpp"
#include "clipboard-host/core/text.hpp"
#include "clipboard-host/platform/clipboard.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "tests/clipboard/x_display.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"
#include "tests/support/waiting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

namespace clipboard_host::platform {
namespace {

using namespace std::chrono_literals;
using testing::child_process;
using testing::HasError;
using testing::IsOkAndHolds;

class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::program_on_path("Xvfb")) {
      GTEST_SKIP() << "no X server can be started here: Xvfb is not installed";
    }
    auto started = testing::start_xvfb();
    if (!started) {
      GTEST_SKIP() << "no X server could be started: Xvfb failed (" << started.error().message()
                   << ")";
    }
    display_.emplace(std::move(*started));
    system_clipboard_settings settings;
    settings.x11_display = display_->name;
    clipboard_ = make_system_clipboard(settings);
  }

  // Starts xclip owning the CLIPBOARD selection with `bytes` offered as `target` (xclip's
  // default, UTF8_STRING text, when empty), and waits until the change counter has seen it.
  // Errors: the spawn's errno (xclip missing: apt-get install xclip), or errc::timed_out when
  // xclip never took the selection.
  result<child_process> own_clipboard(const std::string& bytes, const std::string& target = {}) {
    const auto file = scratch_.path() / ("offer" + std::to_string(++offers_));
    std::ofstream(file, std::ios::binary) << bytes;
    std::vector<std::string> argv{"xclip",  "-i",       "-selection",  "clipboard",
                                  "-quiet", "-display", display_->name};
    if (!target.empty()) argv.insert(argv.end(), {"-target", target});
    argv.push_back(file.string());

    const std::uint32_t before = clipboard_->sequence_number();
    auto owner = child_process::start(argv);
    if (!owner) return owner.error();
    if (!testing::wait_until([&] { return clipboard_->sequence_number() != before; })) {
      return make_error_code(boost::system::errc::timed_out);
    }
    return owner;
  }

  // The read's units as UTF-8, which the matchers can print (no test here has lone surrogates).
  result<std::string> read_utf8(std::size_t max_units = 65536) {
    auto units = clipboard_->read_unicode_text(max_units);
    if (!units) return units.error();
    return core::utf16_to_utf8(*units);
  }

  testing::scratch_directory scratch_;
  std::optional<testing::x_display> display_;
  std::shared_ptr<clipboard_backend> clipboard_;
  int offers_ = 0;
};

TEST_F(X11Clipboard, ReadsNothingWhileNoOneOwnsTheClipboard) {
  EXPECT_THAT(read_utf8(), IsOkAndHolds(std::string()));
  const std::uint32_t number = clipboard_->sequence_number();
  EXPECT_NE(number, 0u);
  EXPECT_EQ(clipboard_->sequence_number(), number);
}

TEST_F(X11Clipboard, ReadsTheOwnersTextAsUtf16Units) {
  auto owner = own_clipboard("h\xC3\xA9llo w\xC3\xB6rld \xF0\x9F\x98\x80\n");
  ASSERT_TRUE(owner) << owner.error().message();
  EXPECT_THAT(read_utf8(),
              IsOkAndHolds(std::string("h\xC3\xA9llo w\xC3\xB6rld \xF0\x9F\x98\x80\n")));
}

TEST_F(X11Clipboard, ReadsAClipboardThatHoldsOnlyAnImageAsEmpty) {
  // xclip hands its image over whatever is asked for, in one piece or, when large, in
  // increments.
  const std::string image = "\x89PNG\r\n\x1a\n not really an image";
  for (const auto& bytes : {image, image + std::string(3'000'000, 'x')}) {
    SCOPED_TRACE(bytes.size());
    auto owner = own_clipboard(bytes, "image/png");
    ASSERT_TRUE(owner) << owner.error().message();
    EXPECT_THAT(read_utf8(), IsOkAndHolds(std::string()));
  }
}

TEST_F(X11Clipboard, CountsEachNewOwnerAndNothingElse) {
  const std::uint32_t start = clipboard_->sequence_number();
  auto first = own_clipboard("one");
  ASSERT_TRUE(first) << first.error().message();
  const std::uint32_t owned = clipboard_->sequence_number();
  EXPECT_NE(owned, start);
  ASSERT_THAT(read_utf8(), IsOkAndHolds(std::string("one")));
  EXPECT_EQ(clipboard_->sequence_number(), owned);

  // A second xclip takes the selection from the first.
  auto second = own_clipboard("two");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(clipboard_->sequence_number(), owned);
  EXPECT_THAT(read_utf8(), IsOkAndHolds(std::string("two")));
}

TEST_F(X11Clipboard, StopsAtTheUnitsAskedFor) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "\xC3\xA9";
  auto owner = own_clipboard(text);
  ASSERT_TRUE(owner) << owner.error().message();
  std::string expected;
  for (int i = 0; i < 65536; ++i) expected += "\xC3\xA9";
  EXPECT_THAT(read_utf8(), IsOkAndHolds(expected));
}

TEST_F(X11Clipboard, ReadsATextSentInIncrements) {
  // Beyond xclip's one-request size, so that it hands the text over with INCR.
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "abc\xE2\x82\xAC\n";
  auto owner = own_clipboard(text);
  ASSERT_TRUE(owner) << owner.error().message();

  EXPECT_THAT(read_utf8(300000 * 5 + 10), IsOkAndHolds(text));
  // 65,536 units: 13,107 whole lines of five units, then "a".
  std::string first_units;
  for (int i = 0; i < 13107; ++i) first_units += "abc\xE2\x82\xAC\n";
  EXPECT_THAT(read_utf8(), IsOkAndHolds(first_units + "a"));
}

TEST_F(X11Clipboard, FailsWhenTheOwnerDoesNotAnswerInTime) {
  auto owner = own_clipboard("never handed over");
  ASSERT_TRUE(owner) << owner.error().message();
  owner->suspend();
  EXPECT_THAT(read_utf8(), HasError(clipboard_errc::owner_timeout));
}

TEST_F(X11Clipboard, FailsOnceTheDisplayIsGone) {
  ASSERT_NE(clipboard_->sequence_number(), 0u);
  display_->server.stop();
  EXPECT_EQ(clipboard_->sequence_number(), 0u);
  EXPECT_THAT(read_utf8(), HasError(clipboard_errc::no_display));
}

TEST_F(X11Clipboard, ServesTheRouteEndToEnd) {
  server::http_server server;
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  server.start(clipboard::readClipboardText(clipboard_));
  constexpr std::string_view request =
      "GET /text HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: same-origin\r\n\r\n";

  auto owner = own_clipboard(std::string("ab\0cd", 5));
  ASSERT_TRUE(owner) << owner.error().message();
  const auto answer = testing::exchange(server.port(), request);
  EXPECT_EQ(answer.result_int(), 200u);
  EXPECT_EQ(answer.body(), "ab");
  EXPECT_EQ(answer["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(answer[clipboard::sequence_header], std::to_string(clipboard_->sequence_number()));

  owner->suspend();
  const auto refused = testing::exchange(server.port(), request);
  EXPECT_EQ(refused.result_int(), 503u);
  EXPECT_EQ(refused.body(), "Clipboard unavailable\n");
}

}  // namespace
}  // namespace clipboard_host::platform
