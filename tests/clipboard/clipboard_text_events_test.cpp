// The clipboard's event stream in memory: the first event is the current text, each change told
// by the watch sends the new text once, a quiet stream sends keep-alive comments, and the bound
// on open streams and a clipboard that cannot be watched answer 503.
#include "clipboard-host/clipboard/clipboard_text_events.hpp"

#include "clipboard-host/platform/clipboard_errc.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/waiting.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clipboard_host::clipboard {
namespace {

namespace http = server::http;

// A clipboard whose text and number the test sets; counts its reads.
class settable_clipboard final : public platform::clipboard_backend {
 public:
  void set(std::u16string text, std::uint32_t sequence) {
    const std::lock_guard lock(mutex_);
    text_ = std::move(text);
    sequence_ = sequence;
  }
  std::uint32_t sequence_number() override {
    const std::lock_guard lock(mutex_);
    return sequence_;
  }
  result<std::u16string> read_unicode_text(std::size_t) override {
    const std::lock_guard lock(mutex_);
    ++reads_;
    return text_;
  }
  int reads() const { return reads_; }

 private:
  std::mutex mutex_;
  std::u16string text_;
  std::uint32_t sequence_ = 0;
  std::atomic<int> reads_ = 0;
};

// A watch that does nothing: the test tells the changes itself.
struct idle_watch final : platform::clipboard_watch {};

std::shared_ptr<clipboard_changes> told_changes() {
  return std::make_shared<clipboard_changes>(
      [](std::function<void()>) -> result<std::unique_ptr<platform::clipboard_watch>> {
        return std::unique_ptr<platform::clipboard_watch>(std::make_unique<idle_watch>());
      });
}

const server::request events_request =
    testing::make_request(http::verb::get, "/text-events", "127.0.0.1:1");

TEST(ClipboardTextEvents, EventDataIsTheTextRouteJson) {
  EXPECT_EQ(clipboard_event({"a\n\"<b>\"", 7}),
            "data: {\"text\":\"a\\n\\\"\\u003cb\\u003e\\\"\",\"sequence\":7}\n\n");
  EXPECT_EQ(clipboard_event({"", 0}), "data: {\"text\":\"\",\"sequence\":null}\n\n");
}

TEST(ClipboardTextEvents, SendsTheCurrentTextThenEachChangeOnce) {
  auto backend = std::make_shared<settable_clipboard>();
  backend->set(u"first", 1);
  auto changes = told_changes();
  const clipboardTextEvents route(backend, changes);
  // Told from another thread, as the watch does, once the first event has been read: a change
  // to a new text, told twice, and a repeat that changes nothing.
  std::thread watch([&] {
    ASSERT_TRUE(testing::wait_until([&] { return backend->reads() >= 1; }));
    changes->notify();
    ASSERT_TRUE(testing::wait_until([&] { return backend->reads() >= 2; }));
    backend->set(u"second 第二", 2);
    changes->notify();
    changes->notify();
  });
  testing::memory_body body;
  const auto got = testing::call_streamed(route, events_request, body, 2);
  watch.join();
  EXPECT_EQ(got.answer.status, http::status::ok);
  EXPECT_EQ(got.answer.headers[http::field::content_type], "text/event-stream");
  ASSERT_EQ(got.pieces.size(), 2u);
  EXPECT_EQ(got.pieces[0], clipboard_event({"first", 1}));
  EXPECT_EQ(got.pieces[1], clipboard_event({"second 第二", 2}));
}

TEST(ClipboardTextEvents, AQuietStreamSendsKeepAliveComments) {
  auto backend = std::make_shared<settable_clipboard>();
  backend->set(u"same", 3);
  const clipboardTextEvents route(backend, told_changes(),
                                  {.keep_alive = std::chrono::milliseconds(1)});
  testing::memory_body body;
  const auto got = testing::call_streamed(route, events_request, body, 3);
  ASSERT_EQ(got.pieces.size(), 3u);
  EXPECT_EQ(got.pieces[1], server::keep_alive_event);
  EXPECT_EQ(got.pieces[2], server::keep_alive_event);
}

// "first" for the first read and "second" after it, the number changing with the text and never
// within a read (each read asks for the number before and after).
class once_changed_clipboard final : public platform::clipboard_backend {
 public:
  std::uint32_t sequence_number() override { return ++numbers_ <= 2 ? 1 : 2; }
  result<std::u16string> read_unicode_text(std::size_t) override {
    return ++reads_ == 1 ? std::u16string(u"first") : std::u16string(u"second");
  }

 private:
  std::atomic<int> numbers_ = 0;
  std::atomic<int> reads_ = 0;
};

TEST(ClipboardTextEvents, AChangeTheWatchMissedIsSentAfterAQuietSpell) {
  const clipboardTextEvents route(std::make_shared<once_changed_clipboard>(), told_changes(),
                                  {.keep_alive = std::chrono::milliseconds(1)});
  testing::memory_body body;
  const auto got = testing::call_streamed(route, events_request, body, 2);
  ASSERT_EQ(got.pieces.size(), 2u);
  EXPECT_EQ(got.pieces[0], clipboard_event({"first", 1}));
  EXPECT_EQ(got.pieces[1], clipboard_event({"second", 2}));
}

TEST(ClipboardTextEvents, RefusesBeyondTheBoundAndWhenTheClipboardCannotBeWatched) {
  auto backend = std::make_shared<settable_clipboard>();
  const clipboardTextEvents route(backend, told_changes(), {.max_streams = 2});
  boost::asio::io_context io;
  testing::memory_body body;
  std::vector<server::response> held;
  const auto open = [&] {
    boost::asio::co_spawn(
        io, route(events_request, body),
        [&](std::exception_ptr, server::response answer) { held.push_back(std::move(answer)); });
    io.restart();
    io.run();
    return held.back().status;
  };
  EXPECT_EQ(open(), http::status::ok);
  EXPECT_EQ(open(), http::status::ok);
  EXPECT_EQ(open(), http::status::service_unavailable);
  EXPECT_EQ(held.back().body, "Clipboard unavailable\n");
  // A stream that ends gives its place back.
  held.erase(held.begin());
  EXPECT_EQ(open(), http::status::ok);
  held.clear();

  const clipboardTextEvents unwatchable(
      backend, std::make_shared<clipboard_changes>([](std::function<void()>) {
        return result<std::unique_ptr<platform::clipboard_watch>>(
            make_error_code(platform::clipboard_errc::no_display));
      }));
  testing::memory_body other;
  EXPECT_EQ(testing::call(unwatchable, events_request, other).status,
            http::status::service_unavailable);
}

}  // namespace
}  // namespace clipboard_host::clipboard
