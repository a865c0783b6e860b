// The clipboard route against a scripted clipboard: the sequence rule, reader failures, the empty
// clipboard and the header rules called in memory, and the route behind a real server on
// loopback.
#include "clipboard-host/clipboard/read_clipboard_text.hpp"

#include "clipboard-host/server/http_server.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/server_connection.hpp"

#include <gtest/gtest.h>
#include <boost/system/errc.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace clipboard_host::clipboard {
namespace {

using platform::clipboard_errc;
using testing::exchange;
using namespace std::chrono_literals;

constexpr std::string_view text_request =
    "GET /text HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: same-origin\r\n\r\n";

// Answers the sequence numbers it was given, in order (the last one repeats), and one read.
class scripted_clipboard final : public platform::clipboard_backend {
 public:
  // `numbers` must hold at least one entry, since sequence_number() takes the front without
  // checking.
  scripted_clipboard(std::deque<std::uint32_t> numbers, result<std::u16string> read)
      : numbers_(std::move(numbers)), read_(std::move(read)) {}

  // Scripted {7, 8} gives 7, then 8, then 8 again. A single entry therefore plays a clipboard that
  // does not change during the read.
  std::uint32_t sequence_number() override {
    const std::lock_guard lock(mutex_);
    calls_.push_back("sequence");
    const std::uint32_t number = numbers_.front();
    if (numbers_.size() > 1) numbers_.pop_front();
    return number;
  }

  // The cap is only recorded for the test to check; the scripted text comes back whole, whatever
  // its length.
  result<std::u16string> read_unicode_text(std::size_t max_units) override {
    const std::lock_guard lock(mutex_);
    calls_.push_back("read");
    max_units_ = max_units;
    return read_;
  }

  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t max_units() const {
    const std::lock_guard lock(mutex_);
    return max_units_;
  }

 private:
  // Guards the script and the call log, as the route may read on another thread than the one that
  // checks them.
  mutable std::mutex mutex_;
  std::deque<std::uint32_t> numbers_;
  result<std::u16string> read_;
  std::vector<std::string> calls_;
  std::size_t max_units_ = 0;
};

// The route's answer to the page's GET, called in memory.
server::response answer_from(std::shared_ptr<platform::clipboard_backend> backend) {
  testing::memory_body body;
  auto answer = testing::call(readClipboardText(std::move(backend)),
                              testing::make_request(server::http::verb::get, "/text", "127.0.0.1:1",
                                                    {"Sec-Fetch-Site: same-origin"}),
                              body);
  // The route must answer from the head alone, without touching the request's body.
  EXPECT_EQ(body.reads(), 0);
  return answer;
}

// Runs the route behind a real server, which the fixture owns so that it stays up until the test
// body has ended.
class ReadClipboardTextOverSockets : public ::testing::Test {
 protected:
  unsigned short serve(std::shared_ptr<platform::clipboard_backend> backend,
                       server::server_settings settings = {}) {
    server_.emplace(settings);
    // Port 0 lets the system pick a free port, which port() then reports.
    EXPECT_TRUE(server_->listen("127.0.0.1", 0));
    server_->start(readClipboardText(std::move(backend)));
    return server_->port();
  }

  std::optional<server::http_server> server_;
};

TEST(ReadClipboardText, AnswersTheTextWithItsSequenceNumber) {
  // The largest 32-bit number: a conversion through a signed type would print -1 instead.
  auto clipboard = std::make_shared<scripted_clipboard>(std::deque<std::uint32_t>{4294967295u},
                                                        std::u16string(u"h\u00e9llo \xD83D\xDE00"));
  const auto answer = answer_from(clipboard);

  EXPECT_EQ(answer.status, server::http::status::ok);
  EXPECT_EQ(answer.headers["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(answer.headers[sequence_header], "4294967295");
  // U+00E9 becomes the two bytes C3 A9, and the pair D83D DE00 joins into U+1F600, the four bytes
  // F0 9F 98 80.
  EXPECT_EQ(answer.body, "h\xC3\xA9llo \xF0\x9F\x98\x80");
  EXPECT_EQ(clipboard->calls(), (std::vector<std::string>{"sequence", "read", "sequence"}));
  EXPECT_EQ(clipboard->max_units(), 65536u);
}

TEST(ReadClipboardText, AppliesTheNulEndAndKeepsLoneSurrogates) {
  // The length is explicit because the constructor would otherwise stop at the NUL. The five units
  // are a, the lone D83D, b, NUL and c; the d is cut off.
  auto clipboard = std::make_shared<scripted_clipboard>(std::deque<std::uint32_t>{9},
                                                        std::u16string(u"a\xD83D\x62\0cd", 5));
  const auto answer = answer_from(clipboard);

  EXPECT_EQ(answer.status, server::http::status::ok);
  // The lone surrogate comes out as its own three bytes, ED A0 BD, and nothing from the NUL on is
  // left. The b is written \x62 because a plain b would be read as another digit of the hex escape
  // before it.
  EXPECT_EQ(answer.body, "a\xED\xA0\xBD\x62");
}

// Goes over a socket because the server, not the handler, writes Content-Length.
TEST_F(ReadClipboardTextOverSockets, AnswersAnEmptyClipboardWithAnEmptyBodyAndTheSequenceNumber) {
  auto clipboard =
      std::make_shared<scripted_clipboard>(std::deque<std::uint32_t>{12}, std::u16string());
  const auto answer = exchange(serve(clipboard), text_request);

  EXPECT_EQ(answer.result_int(), 200u);
  EXPECT_EQ(answer.body(), "");
  EXPECT_EQ(answer["Content-Length"], "0");
  EXPECT_EQ(answer["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(answer[sequence_header], "12");
}

// Both sequence calls give 0 here, so they agree and the text is still answered; only the header
// is missing.
TEST(ReadClipboardText, LeavesOutTheSequenceHeaderWhenTheNumberIsZero) {
  for (const auto* text : {u"text", u""}) {
    SCOPED_TRACE(text[0] ? "with text" : "empty");
    auto clipboard =
        std::make_shared<scripted_clipboard>(std::deque<std::uint32_t>{0}, std::u16string(text));
    const auto answer = answer_from(clipboard);
    EXPECT_EQ(answer.status, server::http::status::ok);
    EXPECT_EQ(answer.headers.count(sequence_header), 0u);
  }
}

TEST(ReadClipboardText, RefusesWhenTheSequenceNumberChangedDuringTheRead) {
  // The pairs with a 0 show that it is compared like any other number: 0 then 3 is a change,
  // although 0 then 0 is accepted.
  const std::deque<std::uint32_t> changes[] = {{7, 8}, {0, 3}, {3, 0}};
  for (const auto& numbers : changes) {
    SCOPED_TRACE(std::to_string(numbers.front()) + " then " + std::to_string(numbers.back()));
    auto clipboard = std::make_shared<scripted_clipboard>(numbers, std::u16string(u"read fine"));
    const auto answer = answer_from(clipboard);

    EXPECT_EQ(answer.status, server::http::status::service_unavailable);
    // The read itself succeeded, yet its text must not reach the page once the numbers differ.
    EXPECT_EQ(answer.body, "Clipboard unavailable\n");
    EXPECT_EQ(answer.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(answer.headers.count(sequence_header), 0u);
    EXPECT_EQ(clipboard->calls(), (std::vector<std::string>{"sequence", "read", "sequence"}));
  }
}

TEST(ReadClipboardText, RefusesEveryReaderFailureWithoutNamingIt) {
  const clipboard_errc failures[] = {
      clipboard_errc::busy,          clipboard_errc::data_unavailable, clipboard_errc::data_empty,
      clipboard_errc::data_locked,   clipboard_errc::not_supported,    clipboard_errc::no_display,
      clipboard_errc::owner_timeout,
  };
  for (const auto failure : failures) {
    SCOPED_TRACE(make_error_code(failure).message());
    // The number stays at 5, so the refusal can only come from the failed read and not from the
    // sequence rule.
    auto clipboard = std::make_shared<scripted_clipboard>(std::deque<std::uint32_t>{5},
                                                          make_error_code(failure));
    const auto answer = answer_from(clipboard);

    EXPECT_EQ(answer.status, server::http::status::service_unavailable);
    EXPECT_EQ(answer.body, "Clipboard unavailable\n");
    EXPECT_EQ(answer.headers.count(sequence_header), 0u);
  }
  // The reader's reasons are the platform's and open-ended: one no row names answers the same.
  const auto unknown = answer_from(std::make_shared<scripted_clipboard>(
      std::deque<std::uint32_t>{5},
      boost::system::errc::make_error_code(boost::system::errc::state_not_recoverable)));
  EXPECT_EQ(unknown.status, server::http::status::service_unavailable);
  EXPECT_EQ(unknown.body, "Clipboard unavailable\n");
}

// Holds its first read until released, as an X11 owner that takes its time would.
class slow_clipboard final : public platform::clipboard_backend {
 public:
  // Constant, so that overlapping requests each see an unchanged clipboard.
  std::uint32_t sequence_number() override { return 1; }

  result<std::u16string> read_unicode_text(std::size_t) override {
    // The atomic exchange lets exactly one caller through to the slow path, even when reads
    // overlap. That also keeps started_ from being set twice, which would throw.
    if (!first_.exchange(false)) return std::u16string(u"quick");
    started_.set_value();
    // Bounded, so that a failing test still ends.
    release_.wait_for(20s);
    return std::u16string(u"slow");
  }

  bool wait_until_started() {
    return started_future_.wait_for(testing::event_limit) == std::future_status::ready;
  }
  // May be called once per clipboard: a second set_value() on the promise throws.
  void release() { released_.set_value(); }

 private:
  std::atomic<bool> first_{true};
  // Each promise is declared before the future taken from it, because members are initialised in
  // the order of their declaration.
  std::promise<void> started_;
  std::future<void> started_future_ = started_.get_future();
  std::promise<void> released_;
  std::future<void> release_ = released_.get_future();
};

TEST_F(ReadClipboardTextOverSockets, ReadsOffTheServersThreadsSoAWaitingReadHoldsUpNoOther) {
  auto clipboard = std::make_shared<slow_clipboard>();
  server::server_settings one_thread;
  // With a single server thread, a read that blocked it would leave nobody to answer the second
  // request.
  one_thread.io_threads = 1;
  const unsigned short port = serve(clipboard, one_thread);

  // launch::async forces a thread of its own; a deferred call would not start until get(), and the
  // wait below would time out.
  auto slow = std::async(std::launch::async, [port] { return exchange(port, text_request); });
  // The second request may go out only once the first read is being held, or it could become the
  // slow one itself.
  ASSERT_TRUE(clipboard->wait_until_started());

  const auto quick = exchange(port, text_request);
  EXPECT_EQ(quick.body(), "quick");
  // A zero wait only polls: the first answer is still pending, so the quick one really overtook
  // it.
  EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);

  clipboard->release();
  EXPECT_EQ(slow.get().body(), "slow");
}

}  // namespace
}  // namespace clipboard_host::clipboard
