// The X11 clipboard watch for real: a private Xvfb server with xclip taking the selection, each
// change told on the watch's thread, and the route's event stream served over that clipboard.
#include "clipboard-host/clipboard/clipboard_text_events.hpp"
#include "clipboard-host/platform/clipboard.hpp"
#include "clipboard-host/platform/clipboard_watch.hpp"
#include "tests/clipboard/x_display.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/waiting.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace clipboard_host::platform {
namespace {

using testing::child_process;

class X11ClipboardWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::program_on_path("Xvfb") || !testing::program_on_path("xclip")) {
      GTEST_SKIP() << "Xvfb and xclip are needed: apt-get install xvfb xclip";
    }
    auto started = testing::start_xvfb();
    if (!started) GTEST_SKIP() << "Xvfb failed: " << started.error().message();
    display_.emplace(std::move(*started));
    settings_.x11_display = display_->name;
  }

  // xclip owning the CLIPBOARD selection with `text`.
  result<child_process> copy(const std::string& text) {
    const auto file = scratch_.path() / ("offer" + std::to_string(++offers_));
    std::ofstream(file, std::ios::binary) << text;
    return child_process::start({"xclip", "-i", "-selection", "clipboard", "-quiet", "-display",
                                 display_->name, file.string()});
  }

  testing::scratch_directory scratch_;
  std::optional<testing::x_display> display_;
  system_clipboard_settings settings_;
  int offers_ = 0;
};

TEST_F(X11ClipboardWatch, TellsEachNewOwnerOfTheSelection) {
  std::atomic<int> told = 0;
  auto watch = watch_clipboard(settings_, [&told] { ++told; });
  ASSERT_TRUE(watch) << watch.error().message();
  std::vector<child_process> owners;
  for (const char* text : {"first", "second"}) {
    const int before = told;
    auto owner = copy(text);
    ASSERT_TRUE(owner) << owner.error().message();
    owners.push_back(std::move(*owner));
    EXPECT_TRUE(testing::wait_until([&] { return told > before; }))
        << "no change told for " << text << "; told " << told;
  }
  // Stopping joins the thread, which waits on the display connection.
  watch->reset();
}

TEST(X11ClipboardWatchWithoutDisplay, FailsWhenNoServerAnswers) {
  system_clipboard_settings settings;
  // A display that no server serves: the socket path is never made.
  settings.x11_display = "unix:/nonexistent/clipboard-host-no-display";
  EXPECT_FALSE(watch_clipboard(settings, [] {}));
}

TEST_F(X11ClipboardWatch, TheEventStreamSendsTheCopiedText) {
  const auto backend = make_system_clipboard(settings_);
  // The first event is read once the counter has seen the first owner.
  const std::uint32_t unowned = backend->sequence_number();
  auto first = copy("before");
  ASSERT_TRUE(first);
  ASSERT_TRUE(testing::wait_until([&] { return backend->sequence_number() != unowned; }));
  const clipboard::clipboardTextEvents route(backend,
                                             clipboard::make_system_clipboard_changes(settings_));
  testing::memory_body body;
  std::optional<child_process> second;
  // Copies once the stream has sent its first event, which it read before this copy.
  std::thread copier;
  std::atomic<bool> copied = false;
  const auto req = testing::make_request(server::http::verb::get, "/text-events", "h");
  const server::request_handler handler =
      [&](const server::request& r,
          server::request_body& b) -> boost::asio::awaitable<server::response> {
    auto answer = co_await route(r, b);
    auto inner = std::move(answer.stream);
    answer.stream = [inner, &copied, &second,
                     this]() mutable -> boost::asio::awaitable<std::optional<std::string>> {
      auto piece = co_await inner();
      if (!copied.exchange(true)) {
        auto owner = copy("after 之后");
        if (owner) second.emplace(std::move(*owner));
      }
      co_return piece;
    };
    co_return answer;
  };
  const auto streamed = testing::call_streamed(handler, req, body, 2);
  ASSERT_EQ(streamed.pieces.size(), 2u) << streamed.answer.body;
  EXPECT_NE(streamed.pieces[0].find("\"text\":\"before\""), std::string::npos)
      << streamed.pieces[0];
  EXPECT_NE(streamed.pieces[1].find("\"text\":\"after 之后\""), std::string::npos)
      << streamed.pieces[1];
}

}  // namespace
}  // namespace clipboard_host::platform
