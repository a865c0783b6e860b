// The connection layer over real loopback sockets: refusals before the handler, time-outs,
// bodies, keep-alive and cancellation when the peer goes away.
#include "clipboard-host/server/http_server.hpp"

#include "clipboard-host/server/file_serving.hpp"
#include "clipboard-host/server/json_body.hpp"
#include "clipboard-host/server/route_refusal.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace clipboard_host::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::exchange;
using testing::server_connection;

// Echoes what the handler saw: method, decoded path, host and the body it read.
asio::awaitable<response> echo(const request& req, request_body& body) {
  std::string text;
  // Smaller than a body may be, so the loop gathers the text piece by piece until a read gives 0,
  // which marks the end. The first read is also what invites a body held back by Expect:
  // 100-continue.
  std::array<char, 1000> chunk;
  for (;;) {
    auto got = co_await body.read_some(chunk);
    if (!got) co_return error_answer(http::status::bad_request, "body read failed");
    if (*got == 0) break;
    text.append(chunk.data(), *got);
  }
  response answer;
  answer.headers.set(http::field::content_type, "text/plain; charset=utf-8");
  // The tests compare this text exactly. With an empty body it ends in the space after the host,
  // as in "GET /slow h ".
  answer.body = req.method_text + " " + req.path + " " + req.host + " " + text;
  co_return answer;
}

class ServerFixture : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port, so port() is of use only after this call.
  void start(request_handler handler) {
    ASSERT_TRUE(server_.listen("127.0.0.1", 0));
    server_.start(std::move(handler));
  }
  unsigned short port() const { return server_.port(); }

  http_server server_;
};

using HttpServer = ServerFixture;

TEST_F(HttpServer, RefusesMalformedRequestsBeforeTheHandler) {
  std::atomic<int> handled = 0;
  start([&](const request& req, request_body& body) -> asio::awaitable<response> {
    ++handled;
    co_return co_await echo(req, body);
  });
  // The value alone is 10 bytes over 1 MiB, which takes the head past the size the server accepts
  // and gives 431.
  const std::string big_header = "X-Big: " + std::string(1024 * 1024 + 10, 'a') + "\r\n";
  // Covers a broken request line, a missing and a doubled Host, and a bad percent escape, all 400.
  // A transfer coding other than chunked gives 501, even when chunked follows it.
  const struct {
    std::string request;
    unsigned status;
  } cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET /a HTTP/1.1\r\n\r\n", 400},
      {"GET /a HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET /a HTTP/1.1\r\nHost: x\r\n" + big_header + "\r\n", 431},
      {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    server_connection connection(port());
    connection.send(c.request);
    auto answer = connection.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), c.status);
    // These two headers come from the gate, which is not part of this server, so the connection
    // layer's own refusals go out without them.
    EXPECT_EQ(answer->count("Cache-Control"), 0u);
    EXPECT_EQ(answer->count("X-Content-Type-Options"), 0u);
    EXPECT_TRUE(connection.closed_by_server());
  }
  EXPECT_EQ(handled, 0);
}

TEST_F(HttpServer, AnswersOptionsStarItself) {
  // The handler would answer 404, so the 200 below shows that the server answered without calling
  // it.
  start([](const request&, request_body&) -> asio::awaitable<response> {
    co_return error_answer(http::status::not_found, "handler reached");
  });
  const auto answer = exchange(port(), "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(answer.result_int(), 200u);
  EXPECT_EQ(answer["Content-Length"], "0");
  EXPECT_EQ(answer.body(), "");
}

TEST_F(HttpServer, DecodesThePathAndTakesTheHostOfAnAbsoluteTarget) {
  start(echo);
  // Decoding turns %2F into a slash but tidies nothing else: "/x/./y" and "//index.html" reach the
  // handler as sent. The gate's tests count on this when they expect such paths to be refused.
  EXPECT_EQ(exchange(port(), "GET /engine%2Fcore.js HTTP/1.1\r\nHost: h:1\r\n\r\n").body(),
            "GET /engine/core.js h:1 ");
  EXPECT_EQ(exchange(port(), "GET http://other:9/x/./y HTTP/1.1\r\nHost: h:1\r\n\r\n").body(),
            "GET /x/./y other:9 ");
  EXPECT_EQ(exchange(port(), "GET //index.html HTTP/1.1\r\nHost: h\r\n\r\n").body(),
            "GET //index.html h ");
}

TEST_F(HttpServer, ServesKeepAliveAndPipelinedRequestsInOrderWithServerHeaders) {
  start(echo);
  server_connection connection(port());
  // Both requests go out in one send, so the second is already waiting while the first is handled.
  // Its chunks of 2 and 1 bytes must be joined to "def", and the answers must come in the order of
  // the requests.
  connection.send(
      "POST /one HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
      "POST /two HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: "
      "chunked\r\n\r\n2\r\nde\r\n1\r\nf\r\n0\r\n\r\n");
  auto first = connection.read_answer();
  auto second = connection.read_answer();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body(), "POST /one h abc");
  EXPECT_EQ(second->body(), "POST /two h def");
  EXPECT_EQ((*first)["Content-Length"], "15");
  EXPECT_FALSE((*first)["Date"].empty());
}

TEST_F(HttpServer, SniffsAContentTypeOnlyWhenTheHandlerSetNone) {
  start([](const request& req, request_body&) -> asio::awaitable<response> {
    response answer;
    answer.body = req.path == "/html" ? "<html><body>x</body></html>" : "plain words";
    if (req.path == "/typed") answer.headers.set(http::field::content_type, "application/json");
    co_return answer;
  });
  EXPECT_EQ(exchange(port(), "GET /t HTTP/1.1\r\nHost: h\r\n\r\n")["Content-Type"],
            "text/plain; charset=utf-8");
  EXPECT_EQ(exchange(port(), "GET /html HTTP/1.1\r\nHost: h\r\n\r\n")["Content-Type"],
            "text/html; charset=utf-8");
  EXPECT_EQ(exchange(port(), "GET /typed HTTP/1.1\r\nHost: h\r\n\r\n")["Content-Type"],
            "application/json");
}

TEST_F(HttpServer, SendsContinueWhenTheBodyIsFirstRead) {
  start(echo);
  server_connection connection(port());
  connection.send(
      "POST /c HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  // The body has not been sent yet. The interim 100 arrives because echo has begun to read, and
  // only then does the client send its two bytes.
  auto interim = connection.read_answer();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->result_int(), 100u);
  connection.send("ok");
  auto answer = connection.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body(), "POST /c h ok");
}

// Only a read invites the body: a request answered without reading it gets its answer and no
// "100 Continue", and the body the page holds back never comes, so the connection ends there.
TEST_F(HttpServer, SendsNoContinueToARequestAnsweredWithoutReadingItsBody) {
  start([](const request& req, request_body&) -> asio::awaitable<response> {
    co_return error_answer(http::status::not_found, "refused " + req.path);
  });
  server_connection connection(port());
  connection.send(
      "POST /refused HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  // Reads until the server closes, so it returns the whole exchange and an interim answer before
  // the 404 would be seen in it.
  const auto bytes = connection.read_all();
  EXPECT_TRUE(bytes.starts_with("HTTP/1.1 404 Not Found\r\n")) << bytes;
  EXPECT_EQ(bytes.find("100 Continue"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("Connection: close\r\n"), std::string::npos) << bytes;
  EXPECT_TRUE(bytes.ends_with("refused /refused\n")) << bytes;

  // With no body to hold back, the connection carries the next request.
  server_connection empty(port());
  empty.send(
      "POST /empty HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n"
      "GET /next HTTP/1.1\r\nHost: h\r\n\r\n");
  const auto first = empty.read_answer();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->result_int(), 404u);
  const auto second = empty.read_answer();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body(), "refused /next\n");
}

TEST_F(HttpServer, ClosesAConnectionWhoseHeadersAreTooSlowWhileOthersAreServed) {
  start(echo);
  // Taken before the connection exists, so that the time measured can only be longer than
  // the connection's life.
  const auto started = std::chrono::steady_clock::now();
  server_connection slow(port());
  slow.send("GET /slow HTTP/1.1\r\n");
  // These requests are answered while the slow connection is still inside its headers, so one
  // waiting client must not hold up the rest.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(exchange(port(), "GET /fast HTTP/1.1\r\nHost: h\r\n\r\n").result_int(), 200u);
  }
  EXPECT_TRUE(slow.closed_by_server());
  // A lower bound only: a server that cut off a slow client too early would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);
}

TEST_F(HttpServer, IdleKeepAliveConnectionIsNotTimedOut) {
  start(echo);
  server_connection connection(port());
  connection.send("GET /1 HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(connection.read_answer());
  // A connection opened after that answer and left inside its headers is closed at the header
  // deadline: once it is, the idle one has waited longer than that deadline too.
  server_connection slow(port());
  slow.send("GET /slow HTTP/1.1\r\n");
  ASSERT_TRUE(slow.closed_by_server());
  connection.send("GET /2 HTTP/1.1\r\nHost: h\r\n\r\n");
  auto second = connection.read_answer();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body(), "GET /2 h ");
}

TEST_F(HttpServer, SlowHandlerDoesNotDelayOtherConnections) {
  std::promise<void> release;
  auto released = release.get_future().share();
  start([released](const request& req, request_body& body) -> asio::awaitable<response> {
    if (req.path == "/slow") {
      auto wait_for_release = [released] {
        released.wait();
        return result<void>();
      };
      co_await run_blocking(body, wait_for_release);
    }
    co_return co_await echo(req, body);
  });
  server_connection slow(port());
  slow.send("GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(exchange(port(), "GET /fast HTTP/1.1\r\nHost: h\r\n\r\n").body(), "GET /fast h ");
  }
  release.set_value();
  auto answer = slow.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body(), "GET /slow h ");
}

// Waiting work beyond the runner's bound is refused at once rather than queued or given a
// thread of its own; the refused request's page may try again, and the others go on.
TEST(HttpServerThreads, WorkBeyondTheThreadBoundIsAnswered503) {
  server_settings settings;
  settings.blocking_threads = 2;
  http_server server(settings);
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> holding = 0;
  server.start([&](const request&, request_body& body) -> asio::awaitable<response> {
    auto hold = [&] {
      ++holding;
      released.wait();
      return result<void>();
    };
    const auto held = co_await run_blocking(body, hold);
    if (!held) co_return refusal_table({}, unexpected_failure).answer(held.error());
    co_return response{};
  });
  const std::string hold = "GET /hold HTTP/1.1\r\nHost: h\r\n\r\n";
  server_connection first(server.port());
  server_connection second(server.port());
  first.send(hold);
  second.send(hold);
  ASSERT_TRUE(testing::wait_until([&] { return holding == 2; }));
  const auto refused = exchange(server.port(), hold);
  EXPECT_EQ(refused.result_int(), 503);
  EXPECT_EQ(refused.body(), "503 Service Unavailable\n");
  release.set_value();
  for (auto* held : {&first, &second}) {
    const auto answer = held->read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 200);
  }
  // The threads are free again.
  EXPECT_EQ(exchange(server.port(), hold).result_int(), 200);
}

// A peer that stops sending a body it announced does not hold the connection for ever.
TEST(HttpServerBodyTimeout, EndsAConnectionWhoseBodyStopsComing) {
  server_settings settings;
  settings.body_timeout = 200ms;
  http_server server(settings);
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  std::atomic<int> failed_reads = 0;
  server.start([&](const request& req, request_body& body) -> asio::awaitable<response> {
    auto answer = co_await echo(req, body);
    if (answer.status == http::status::bad_request) ++failed_reads;
    co_return answer;
  });
  server_connection stalled(server.port());
  stalled.send("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n0123456789");
  EXPECT_TRUE(stalled.closed_by_server());
  // The handler learns of it as the socket closes, and may still be finishing.
  EXPECT_TRUE(testing::wait_until([&] { return failed_reads == 1; })) << failed_reads;
  // A body that keeps coming, however slowly within the bound, is read whole.
  server_connection slow(server.port());
  slow.send("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nab");
  slow.send("cd");
  const auto answer = slow.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body(), "POST /a h abcd");
}

// At the bound on connections a new one takes the place of the one idle the longest; below it
// an idle connection stays as long as it likes, and a connection that is not idle is never
// closed for a new one: the new one waits for room instead.
TEST(HttpServerConnectionBound, ClosesTheOldestIdleConnectionForANewOne) {
  server_settings settings;
  settings.connection_bound = 3;
  // Room comes when a closed connection has lingered.
  settings.linger_time = 100ms;
  http_server server(settings);
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  server.start(echo);
  const std::string ask = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
  std::vector<std::unique_ptr<server_connection>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<server_connection>(server.port()));
    idle.back()->send(ask);
    ASSERT_TRUE(idle.back()->read_answer());
  }
  server_connection newest(server.port());
  newest.send(ask);
  ASSERT_TRUE(newest.read_answer());
  EXPECT_TRUE(idle[0]->closed_by_server());
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    idle[i]->send(ask);
    EXPECT_TRUE(idle[i]->read_answer());
  }

  // None idle now: each of the three holds a request head begun. The next waits for room.
  for (auto* busy : {idle[1].get(), idle[2].get(), &newest}) busy->send("GET /b HTTP/1.1\r\n");
  server_connection waiting(server.port());
  waiting.send(ask);
  idle[1]->send("Host: h\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(idle[1]->read_answer());
  const auto answer = waiting.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body(), "GET /a h ");
}

TEST_F(HttpServer, CancelsTheRequestWhenThePeerCloses) {
  std::promise<void> waiting;
  auto waiting_future = waiting.get_future();
  std::promise<void> cancelled;
  auto cancelled_future = cancelled.get_future();
  start([&waiting, &cancelled](const request&, request_body& body) -> asio::awaitable<response> {
    auto fired = std::make_shared<std::promise<void>>();
    auto registration = body.cancelled().on_cancel([fired] { fired->set_value(); });
    auto waited = fired->get_future();
    waiting.set_value();
    auto wait_for_cancel = [&waited] {
      waited.wait_for(20s);
      return result<void>();
    };
    co_await run_blocking(body, wait_for_cancel);
    cancelled.set_value();
    co_return response{};
  });
  {
    server_connection connection(port());
    connection.send("GET /wait HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_EQ(waiting_future.wait_for(testing::event_limit), std::future_status::ready)
        << "the handler never started";
    connection.close();
  }
  EXPECT_EQ(cancelled_future.wait_for(testing::event_limit), std::future_status::ready);
}

// The POST routes read only the first JSON value of their body, then wait: the hang-up must
// cancel them whatever is left of the body, sent late or never.
TEST_F(HttpServer, CancelsAWaitingRequestWhenThePeerClosesWithTheBodyUnread) {
  std::atomic<int> cancels = 0;
  std::atomic<int> waiting = 0;
  start([&](const request&, request_body& body) -> asio::awaitable<response> {
    std::array<char, 2> first_value;
    auto got = co_await body.read_some(first_value);
    if (!got) co_return error_answer(http::status::bad_request, "body read failed");
    auto fired = std::make_shared<std::promise<void>>();
    auto registration = body.cancelled().on_cancel([fired] { fired->set_value(); });
    auto waited = fired->get_future();
    auto wait_for_cancel = [&waited, &waiting] {
      ++waiting;
      return result<bool>(waited.wait_for(20s) == std::future_status::ready);
    };
    if (co_await run_blocking(body, wait_for_cancel) == result<bool>(true)) ++cancels;
    co_return response{};
  });
  const struct {
    std::string name;
    std::size_t declared_trailing;
    std::string sent_late;
  } cases[] = {
      {"whole body sent at once", 0, ""},
      {"trailing bytes sent late", 6, "      "},
      {"trailing bytes sent late, more declared", 100'000, "  \n  "},
      {"trailing bytes declared, never sent", 100'000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = cancels;
    const int waited_before = waiting;
    server_connection connection(port());
    connection.send("POST /wait HTTP/1.1\r\nHost: h\r\nContent-Length: " +
                    std::to_string(2 + c.declared_trailing) + "\r\n\r\n{}");
    ASSERT_TRUE(testing::wait_until([&] { return waiting > waited_before; }));
    if (!c.sent_late.empty()) connection.send(c.sent_late);
    connection.close();
    testing::wait_until([&] { return cancels > before; });
    EXPECT_EQ(cancels, before + 1);
  }
}

// The peer's end often arrives while a quick handler is finishing: whichever wins, the
// connection must not stay open waiting for a request that cannot come.
TEST_F(HttpServer, ClosesTheConnectionOfAPeerThatStoppedSending) {
  start(echo);
  // Which side wins is a matter of timing, so one round would show little. The answer may be lost,
  // but one that arrives must be right, and the connection must be closed in either case.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    server_connection connection(port());
    connection.send("GET /quick HTTP/1.1\r\nHost: h\r\n\r\n");
    connection.finish_sending();
    if (auto answer = connection.read_answer()) {
      EXPECT_EQ(answer->body(), "GET /quick h ");
    }
    EXPECT_TRUE(connection.closed_by_server());
  }
}

TEST_F(HttpServer, DrainsASmallUnreadBodyAndClosesAfterALargeOne) {
  start([](const request&, request_body&) -> asio::awaitable<response> { co_return response{}; });
  server_connection small(port());
  // The handler leaves 10 bytes unread. The server must discard them before it parses the next
  // request, or "0123456789GET /b" would be taken for a request line; the second answer shows that
  // it did.
  small.send(
      "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n0123456789"
      "GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(small.read_answer());
  EXPECT_TRUE(small.read_answer());

  server_connection large(port());
  // Ten million bytes are declared and 300 KiB sent, so the body cannot be read to its end. The
  // server answers and closes instead of waiting for the rest.
  large.send("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 10000000\r\n\r\n");
  large.send(std::string(300 * 1024, 'x'));
  EXPECT_TRUE(large.read_answer());
  EXPECT_TRUE(large.closed_by_server());
}

// A body announced but not sent whole must not hold the answer back: it goes out at once, and
// the connection ends after it.
TEST_F(HttpServer, AnswersAtOnceWhenTheRestOfTheBodyNeverComes) {
  start([](const request& req, request_body& body) -> asio::awaitable<response> {
    if (req.path == "/json") {
      // Reads up to the end of the first value, as the routes do, and no further.
      auto value = co_await read_json_body(body, 1024);
      if (!value) co_return error_answer(http::status::bad_request, "no value");
    }
    response answer;
    answer.body = "answered";
    co_return answer;
  });
  const struct {
    std::string name, request;
  } cases[] = {
      {"a body announced and never sent",
       "GET /index.html HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n"},
      {"a complete value, with less than announced",
       "POST /json HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n{}"},
      {"a chunked body left open",
       "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_connection connection(port());
    connection.send(c.request);
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body(), "answered");
    EXPECT_EQ((*answer)[http::field::connection], "close");
  }
}

// Closing with unread bytes would reset the connection, and a reset can destroy the answer
// before a page that is still uploading has read it. After answering, the server stops sending
// but reads on, so the page's later bytes are taken rather than answered with a reset.
TEST(HttpServerLinger, ReadsOnAfterAnAnswerThatLeftTheBodyUnread) {
  // Builds its own server instead of using the fixture's, since the settings are given at
  // construction.
  server_settings settings;
  // Longer than the test may take: the bound in time is not what is checked here.
  settings.linger_time = 60s;
  http_server server(settings);
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  server.start([](const request& req, request_body& body) -> asio::awaitable<response> {
    if (req.path == "/refuse") co_return error_answer(http::status::payload_too_large, "too large");
    co_return co_await echo(req, body);
  });
  const struct {
    std::string name, request;
    unsigned status;
  } cases[] = {
      // Past the drain bound, within the drain and linger bounds together.
      {"body left unread by the handler",
       "POST /refuse HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000\r\n\r\n" +
           std::string(1024 * 1024, 'x'),
       413},
      {"headers refused by the server",
       "GET /a HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(1024 * 1024, 'a') + "\r\n" +
           std::string(512 * 1024, 'b'),
       431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_connection connection(server.port());
    connection.send(c.request);
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), c.status);
    // The server must end its side with an orderly end of stream, not a reset. The send that
    // follows must then still succeed, which shows that the server goes on taking bytes.
    EXPECT_TRUE(connection.closed_in_order_by_server());
    EXPECT_NO_THROW(connection.send(std::string(64 * 1024, 'y')));
    // Lets the server see the end of our side, so it need not wait out the 60 s of linger_time.
    connection.finish_sending();
  }
}

TEST_F(HttpServer, HeadAnswersCarryNoBody) {
  start(echo);
  server_connection connection(port());
  // The last request closes the connection, so that reading to the end reads both answers.
  connection.send(
      "HEAD /h HTTP/1.1\r\nHost: h\r\n\r\n"
      "GET /g HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  const auto bytes = connection.read_all();
  // "HEAD /h h " is the 10 bytes echo would have sent, so the length is that of the body left out.
  // The GET's body has 9 bytes, so this match cannot come from the second answer.
  EXPECT_NE(bytes.find("Content-Length: 10"), std::string::npos);
  EXPECT_EQ(bytes.find("HEAD /h"), std::string::npos);
  EXPECT_NE(bytes.find("GET /g h "), std::string::npos);
}

TEST_F(HttpServer, SendsFileAndMemoryBodiesWholeAtEverySize) {
  // Around the size up to which a file goes out in the same write as its headers.
  testing::scratch_directory install;
  std::string content;
  // A running count, "0,1,2,...", rather than one repeated byte, so that a block sent twice,
  // skipped or out of place changes the text.
  for (int i = 0; content.size() < 16 * 1024 * 1024; ++i) content += std::to_string(i) + ",";
  // And one far larger than what a socket's buffers hold, so that sending waits for the reader.
  const std::size_t sizes[] = {
      0, 1, 6000, 64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 200 * 1024, 3 * 1024 * 1024};
  for (const auto size : sizes) {
    install.write(std::to_string(size) + ".js", content.substr(0, size));
  }
  // "/memory/N" answers the same bytes from memory: what the socket does not take at once is
  // sent as it drains.
  start([&install, &content](const request& req, request_body&) -> asio::awaitable<response> {
    if (req.path.starts_with("/memory/")) {
      response answer;
      answer.headers.set(http::field::content_type, "text/javascript; charset=utf-8");
      // Drops the 8 characters of "/memory/" and reads the rest as the size.
      answer.body = content.substr(0, std::stoul(req.path.substr(8)));
      co_return answer;
    }
    co_return serve_file(req.headers, req.path, install.path());
  });

  server_connection connection(port());
  // From memory also one far larger than what the socket takes at once.
  const std::string memory_only = "/memory/" + std::to_string(content.size());
  // All sizes go over one connection, so an answer whose length does not match its bytes would
  // also spoil the reading of the next one.
  for (const auto size : sizes) {
    for (const auto& path :
         {"/" + std::to_string(size) + ".js", "/memory/" + std::to_string(size)}) {
      SCOPED_TRACE(path);
      connection.send("GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
      const auto answer = connection.read_answer();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->result_int(), 200);
      EXPECT_EQ(answer->body(), content.substr(0, size));
      EXPECT_EQ((*answer)["Content-Type"], "text/javascript; charset=utf-8");
    }
  }
  connection.send("GET " + memory_only + " HTTP/1.1\r\nHost: h\r\n\r\n");
  const auto large = connection.read_answer();
  ASSERT_TRUE(large);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes, not two texts of 16 MiB.
  EXPECT_TRUE(large->body() == content) << large->body().size() << " of " << content.size();
  // A range of a small file, several ranges of a large one, then a HEAD, on one connection.
  connection.send("GET /6000.js HTTP/1.1\r\nHost: h\r\nRange: bytes=10-19\r\n\r\n");
  const auto part = connection.read_answer();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->result_int(), 206);
  // Both ends of a range are included: bytes=10-19 is 10 bytes, from offset 10.
  EXPECT_EQ(part->body(), content.substr(10, 10));
  connection.send("GET /204800.js HTTP/1.1\r\nHost: h\r\nRange: bytes=0-9,100000-199999\r\n\r\n");
  const auto parts = connection.read_answer();
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->result_int(), 206);
  const std::string_view parts_body = parts->body();
  // Each part is looked for between the blank line that ends its headers and the "--" that opens
  // the next boundary, so a part with a byte too many or too few is not found.
  const auto first = parts_body.find("\r\n\r\n" + content.substr(0, 10) + "\r\n--");
  const auto second = parts_body.find("\r\n\r\n" + content.substr(100000, 100000) + "\r\n--");
  EXPECT_NE(first, std::string_view::npos);
  EXPECT_NE(second, std::string_view::npos);
  EXPECT_LT(first, second);
  EXPECT_TRUE(parts_body.ends_with("--\r\n"));
  EXPECT_EQ((*parts)["Content-Length"], std::to_string(parts_body.size()));
  connection.send(
      "HEAD /6000.js HTTP/1.1\r\nHost: h\r\n\r\n"
      "GET /1.js HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  const auto bytes = connection.read_all();
  EXPECT_NE(bytes.find("Content-Length: 6000"), std::string::npos);
  EXPECT_EQ(bytes.find(content.substr(0, 100)), std::string::npos);
  // 1.js holds the first character of content, "0". The blank line right before it shows that the
  // stream ends with exactly that one byte of body.
  EXPECT_TRUE(bytes.ends_with("\r\n\r\n0")) << bytes;
}

TEST_F(HttpServer, CloseEndsEveryConnectionAndCancelsRunningRequests) {
  std::atomic<bool> saw_cancel = false;
  std::promise<void> waiting;
  auto waiting_future = waiting.get_future();
  start([&saw_cancel, &waiting](const request&, request_body& body) -> asio::awaitable<response> {
    auto fired = std::make_shared<std::promise<void>>();
    auto registration = body.cancelled().on_cancel([fired] { fired->set_value(); });
    auto waited = fired->get_future();
    waiting.set_value();
    auto wait_for_cancel = [&waited, &saw_cancel] {
      saw_cancel = waited.wait_for(20s) == std::future_status::ready;
      return result<void>();
    };
    co_await run_blocking(body, wait_for_cancel);
    co_return response{};
  });
  server_connection idle(port());
  server_connection busy(port());
  busy.send("GET /wait HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_EQ(waiting_future.wait_for(testing::event_limit), std::future_status::ready)
      << "the handler never started";
  server_.close();
  EXPECT_TRUE(saw_cancel);
  EXPECT_TRUE(idle.closed_by_server());
  EXPECT_TRUE(busy.closed_by_server());
}

}  // namespace
}  // namespace clipboard_host::server

namespace clipboard_host::server {
namespace {

// What waiting work throws on its thread is the request's shortage (503), never the program's
// end.
TEST_F(HttpServer, BlockingWorkThatThrowsAnswers503) {
  start([](const request& req, request_body& body) -> boost::asio::awaitable<response> {
    auto work = []() -> result<void> { throw std::bad_alloc(); };
    // The same on the connection's own loop.
    auto call = []() -> boost::asio::awaitable<result<void>> {
      throw std::bad_alloc();
      co_return result<void>();
    };
    const auto done =
        req.path == "/loop" ? co_await run_watched(body, call) : co_await run_blocking(body, work);
    if (!done) co_return refusal_table({}, unexpected_failure).answer(done.error());
    co_return response{};
  });
  for (const std::string path : {"/throw", "/loop", "/throw"}) {
    SCOPED_TRACE(path);
    const auto answer = testing::exchange(port(), "GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(answer.result_int(), 503);
    EXPECT_EQ(answer.body(), "503 Service Unavailable\n");
  }
}

TEST_F(HttpServer, BlockingWorkMayOwnResources) {
  start([](const request& req, request_body& body) -> boost::asio::awaitable<response> {
    auto owned = std::make_shared<std::string>(req.path);
    std::string copy = req.path;
    auto work = [owned, copy] { return result<std::string>(*owned + "|" + copy); };
    const auto text = co_await run_blocking(body, work);
    response answer;
    answer.body = text.value();
    co_return answer;
  });
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(testing::exchange(port(), "GET /own HTTP/1.1\r\nHost: h\r\n\r\n").body(),
              "/own|/own");
  }
}

}  // namespace
}  // namespace clipboard_host::server
