// Streamed answers: the producer's pieces drained in memory and written chunked over a real
// socket, the connection going on after the last chunk, and the page hanging up ending the
// producer while it waits.
#include "clipboard-host/server/http_server.hpp"
#include "clipboard-host/server/response_head.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/server_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace clipboard_host::server {
namespace {

namespace asio = boost::asio;
using testing::server_connection;

// Gives `pieces` in turn, then ends.
body_producer pieces_of(std::vector<std::string> pieces) {
  auto left = std::make_shared<std::vector<std::string>>(std::move(pieces));
  auto next = std::make_shared<std::size_t>(0);
  return [left, next]() -> asio::awaitable<std::optional<std::string>> {
    if (*next == left->size()) co_return std::nullopt;
    co_return (*left)[(*next)++];
  };
}

asio::awaitable<response> streamed(const request& req, request_body&) {
  response answer;
  answer.headers.set(http::field::content_type, "text/plain; charset=utf-8");
  answer.stream = pieces_of({"hello", "", "world!", req.query});
  co_return answer;
}

TEST(StreamedAnswer, HeadIsChunkedWithoutALength) {
  response answer;
  answer.body = "not sent";
  answer.stream = pieces_of({});
  EXPECT_EQ(answer.kind(), body_kind::stream);
  std::string head;
  write_response_head(answer, true, head);
  EXPECT_NE(head.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
}

TEST(StreamedAnswer, TheTestCallDrainsTheProducer) {
  testing::memory_body body;
  const auto req = testing::make_request(http::verb::get, "/s", "h");
  const auto whole = testing::call_streamed(streamed, req, body);
  EXPECT_EQ(whole.answer.body, "helloworld!");
  EXPECT_EQ(whole.pieces, (std::vector<std::string>{"hello", "world!"}));
  EXPECT_FALSE(whole.answer.stream);

  testing::memory_body again;
  EXPECT_EQ(testing::call_streamed(streamed, req, again, 1).pieces,
            (std::vector<std::string>{"hello"}));
}

class StreamedAnswerOverSocket : public ::testing::Test {
 protected:
  void start(request_handler handler) {
    ASSERT_TRUE(server_.listen("127.0.0.1", 0));
    server_.start(std::move(handler));
  }
  http_server server_;
};

TEST_F(StreamedAnswerOverSocket, WritesEachPieceAsAChunkAndGoesOnAfterTheLast) {
  start(streamed);
  server_connection connection(server_.port());
  connection.send("GET /s?q=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  const auto first = connection.read_answer();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["Transfer-Encoding"], "chunked");
  EXPECT_EQ(first->count("Content-Length"), 0u);
  EXPECT_EQ(first->body(), "helloworld!q=1");

  // The same connection serves the next request; its framing is read byte for byte.
  connection.send("GET /s HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  const std::string bytes = connection.read_all();
  const auto body_start = bytes.find("\r\n\r\n");
  ASSERT_NE(body_start, std::string::npos) << bytes;
  EXPECT_EQ(bytes.substr(body_start + 4), "5\r\nhello\r\n6\r\nworld!\r\n0\r\n\r\n");
}

TEST_F(StreamedAnswerOverSocket, HeadAnswerSendsNoChunks) {
  start(streamed);
  server_connection connection(server_.port());
  connection.send("HEAD /s HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  const std::string bytes = connection.read_all();
  EXPECT_NE(bytes.find("Transfer-Encoding: chunked"), std::string::npos) << bytes;
  EXPECT_TRUE(bytes.ends_with("\r\n\r\n")) << bytes;
  EXPECT_EQ(bytes.find("hello"), std::string::npos) << bytes;
}

// Sets its promise when destroyed: the producer holding it is gone.
struct destruction_signal {
  std::promise<void> gone;
  ~destruction_signal() { gone.set_value(); }
};

TEST_F(StreamedAnswerOverSocket, HangingUpEndsAProducerThatWaits) {
  auto signal = std::make_shared<destruction_signal>();
  auto gone = signal->gone.get_future();
  std::promise<void> waiting;
  auto waiting_future = waiting.get_future();
  start([&](const request&, request_body&) -> asio::awaitable<response> {
    response answer;
    auto given = std::make_shared<bool>(false);
    answer.stream = [signal = std::exchange(signal, nullptr), given,
                     &waiting]() -> asio::awaitable<std::optional<std::string>> {
      if (!*given) {
        *given = true;
        co_return "first";
      }
      waiting.set_value();
      // Waits until cancelled: only the watch on the socket can end it.
      asio::steady_timer never(co_await asio::this_coro::executor,
                               asio::steady_timer::time_point::max());
      co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
      co_return std::nullopt;
    };
    co_return answer;
  });
  {
    server_connection connection(server_.port());
    connection.send("GET /events HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_EQ(waiting_future.wait_for(testing::event_limit), std::future_status::ready)
        << "the producer was never asked for its second piece";
    connection.close();
  }
  EXPECT_EQ(gone.wait_for(testing::event_limit), std::future_status::ready)
      << "the producer outlived the connection";
}

TEST_F(StreamedAnswerOverSocket, ClosingTheServerEndsAProducerThatWaits) {
  std::promise<void> waiting;
  auto waiting_future = waiting.get_future();
  start([&](const request&, request_body&) -> asio::awaitable<response> {
    response answer;
    answer.stream = [&waiting]() -> asio::awaitable<std::optional<std::string>> {
      waiting.set_value();
      asio::steady_timer never(co_await asio::this_coro::executor,
                               asio::steady_timer::time_point::max());
      co_await never.async_wait(asio::as_tuple(asio::use_awaitable));
      co_return std::nullopt;
    };
    co_return answer;
  });
  server_connection connection(server_.port());
  connection.send("GET /events HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_EQ(waiting_future.wait_for(testing::event_limit), std::future_status::ready);
  server_.close();
  // The head came before the close; what follows it is the end of the connection.
  EXPECT_NE(connection.read_all().find("Transfer-Encoding: chunked"), std::string::npos);
}

}  // namespace
}  // namespace clipboard_host::server
