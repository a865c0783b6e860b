// The inbox's event stream in memory, on a real store: each committed change (messages added,
// a mark, the watch list changed) is one event on every open stream and nothing else is, the
// first events name both kinds, a quiet stream sends keep-alive comments, the bound answers 503,
// and the page hanging up ends the producer and gives its place back.
#include "clipboard-host/messages/inbox_events.hpp"

#include "clipboard-host/messages/inbox_store.hpp"
#include "tests/messages/inbox_printers.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace clipboard_host::messages {
namespace {

namespace asio = boost::asio;
namespace http = server::http;
using testing::IsOk;

inbox_record record(std::string id) {
  return {"vorlinn-7", "张伟", "张伟", std::move(id), "direct", "两箱苹果", 100};
}

const server::request events_request =
    testing::make_request(http::verb::get, "/inbox-events", "127.0.0.1:1");

// The route's streams on one loop the test runs step by step, as the connection would, so that
// a change made between two steps lands between two pieces.
class InboxEvents : public ::testing::Test {
 protected:
  server::response open(const inboxEvents& route) {
    std::optional<server::response> answer;
    asio::co_spawn(io_, route(events_request, body_),
                   [&](std::exception_ptr, server::response got) { answer = std::move(got); });
    run();
    return std::move(*answer);
  }

  // The stream's next piece; `hang_up` (when set) is emitted once the producer waits.
  std::optional<std::string> next(server::response& answer, bool hang_up = false) {
    std::optional<std::optional<std::string>> piece;
    asio::cancellation_signal signal;
    asio::co_spawn(io_, answer.stream(),
                   asio::bind_cancellation_slot(
                       signal.slot(), [&](std::exception_ptr, std::optional<std::string> got) {
                         piece = std::move(got);
                       }));
    if (hang_up) {
      io_.restart();
      io_.poll();
      signal.emit(asio::cancellation_type::terminal);
    }
    run();
    EXPECT_TRUE(piece.has_value()) << "the producer did not end its step";
    return piece.value_or(std::nullopt);
  }

  void run() {
    io_.restart();
    io_.run();
  }

  testing::scratch_directory folder_;
  std::shared_ptr<inbox_store> store_ = std::make_shared<inbox_store>(folder_.path());
  asio::io_context io_;
  testing::memory_body body_;
};

TEST_F(InboxEvents, EventDataIsSmallJson) {
  EXPECT_EQ(inbox_event(7, inbox_change::messages),
            "data: {\"change\":7,\"what\":\"messages\"}\n\n");
  EXPECT_EQ(inbox_event(0, inbox_change::watch), "data: {\"change\":0,\"what\":\"watch\"}\n\n");
}

TEST_F(InboxEvents, EachCommittedChangeIsOneEventOnEveryStream) {
  const inboxEvents route(store_);
  auto first = open(route);
  auto second = open(route);
  EXPECT_EQ(first.status, http::status::ok);
  EXPECT_EQ(first.headers[http::field::content_type], "text/event-stream");
  const std::string opening =
      inbox_event(0, inbox_change::messages) + inbox_event(0, inbox_change::watch);
  EXPECT_EQ(next(first), opening);
  EXPECT_EQ(next(second), opening);

  struct step {
    const char* what;
    std::function<void()> change;
    std::string event;
  };
  const std::vector<step> steps{
      {"messages added",
       [&] {
         ASSERT_THAT(store_->add("feed", {record("a"), record("b")}), IsOk());
       },
       inbox_event(1, inbox_change::messages)},
      {"a message marked handled", [&] { ASSERT_THAT(store_->mark("a", true), IsOk()); },
       inbox_event(2, inbox_change::messages)},
      {"a message marked unhandled", [&] { ASSERT_THAT(store_->mark("a", false), IsOk()); },
       inbox_event(3, inbox_change::messages)},
      {"a watch entry added",
       [&] {
         ASSERT_THAT(store_->add_watch_entry({"direct", "张伟"}), IsOk());
       },
       inbox_event(4, inbox_change::watch)},
      {"a watch entry removed",
       [&] {
         ASSERT_THAT(store_->remove_watch_entry({"direct", "张伟"}), IsOk());
       },
       inbox_event(5, inbox_change::watch)},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    EXPECT_EQ(next(first), s.event);
    EXPECT_EQ(next(second), s.event);
  }

  // What changes nothing tells nothing: records known already, a read, a failed mark. Two
  // changes of one kind before the page asks are one event, with the later counter.
  ASSERT_THAT(store_->add("feed", {record("a")}), IsOk());
  ASSERT_THAT(store_->list(inbox_state::all, 10, std::nullopt), IsOk());
  ASSERT_THAT(store_->read_watch_list(std::nullopt), IsOk());
  EXPECT_FALSE(store_->mark("missing", true));
  ASSERT_THAT(store_->mark("b", true), IsOk());
  ASSERT_THAT(store_->mark("b", false), IsOk());
  EXPECT_EQ(next(first), inbox_event(7, inbox_change::messages));
}

TEST_F(InboxEvents, ChangesCommittedOnAnotherThreadReachTheStreamsLoop) {
  const inboxEvents route(store_);
  // Records are added from another thread, as the handlers' blocking work does, until the stream
  // has told a change after its first events.
  std::atomic<bool> told = false;
  std::thread writer([&] {
    for (int n = 0; !told; ++n) {
      ASSERT_THAT(store_->add("feed", {record("r" + std::to_string(n))}), IsOk());
    }
  });
  const auto got = testing::call_streamed(route, events_request, body_, 2);
  told = true;
  writer.join();
  ASSERT_EQ(got.pieces.size(), 2u);
  EXPECT_TRUE(got.pieces[1].starts_with("data: {\"change\":")) << got.pieces[1];
  EXPECT_TRUE(got.pieces[1].ends_with(",\"what\":\"messages\"}\n\n")) << got.pieces[1];
}

TEST_F(InboxEvents, AQuietStreamSendsKeepAliveComments) {
  const inboxEvents route(store_, {.keep_alive = std::chrono::milliseconds(1)});
  auto answer = open(route);
  ASSERT_TRUE(next(answer));
  EXPECT_EQ(next(answer), server::keep_alive_event);
  EXPECT_EQ(next(answer), server::keep_alive_event);
}

TEST_F(InboxEvents, HangingUpEndsTheProducerAndGivesItsPlaceBack) {
  const inboxEvents route(store_, {.max_streams = 2});
  auto first = open(route);
  auto second = open(route);
  auto refused = open(route);
  EXPECT_EQ(refused.status, http::status::service_unavailable);
  EXPECT_FALSE(refused.stream);

  ASSERT_TRUE(next(first));
  EXPECT_EQ(next(first, true), std::nullopt);
  // The connection destroys the ended producer: its place and its subscription go with it.
  first = {};
  ASSERT_THAT(store_->add("feed", {record("a")}), IsOk());
  const auto third = open(route);
  EXPECT_EQ(third.status, http::status::ok);
  EXPECT_EQ(open(route).status, http::status::service_unavailable);
}

}  // namespace
}  // namespace clipboard_host::messages
