// The WinHTTP client against a stand-in service on loopback (our own server on threads of the
// test): answers and statuses, no redirect followed, the overall time-out, a cancel from another
// thread, a refused connection, and the connection's own limit on a TLS handshake.
#include "clipboard-host/net/http_client.hpp"

#include "clipboard-host/platform/windows.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/waiting.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace clipboard_host::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::HasError;
using testing::IsOkAndHolds;

// /status/N answers N with "status N"; /start redirects to /next, which counts its visits;
// /stall counts its calls and holds its answer for three seconds (under Wine 8 a closed request
// handle does not end a blocking receive, so a cancelled call returns only once the answer
// comes); /hold holds its answer until the test ends.
class FeedStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin_.listen("127.0.0.1", 0));
    standin_.start([this](const server::request& req,
                          server::request_body&) -> asio::awaitable<server::response> {
      server::response answer;
      if (req.path.starts_with("/status/")) {
        answer.status = static_cast<server::http::status>(std::stoi(req.path.substr(8)));
        answer.body = "status " + req.path.substr(8);
      } else if (req.path == "/start") {
        answer.status = server::http::status::temporary_redirect;
        answer.headers.set(server::http::field::location, "/next");
        answer.body = "moved";
      } else if (req.path == "/next") {
        ++next_visits_;
      } else if (req.path == "/stall") {
        ++stalls_;
        asio::steady_timer stall(co_await asio::this_coro::executor, 3s);
        co_await stall.async_wait(asio::as_tuple(asio::use_awaitable));
      } else if (req.path == "/hold") {
        asio::steady_timer hold(co_await asio::this_coro::executor, 10min);
        co_await hold.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      co_return answer;
    });
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(standin_.port()) + std::string(path);
  }

  static client_options limit(std::chrono::milliseconds timeout) {
    client_options options;
    options.timeout = timeout;
    return options;
  }

  static outgoing_request get(std::string url) {
    outgoing_request request;
    request.url = std::move(url);
    return request;
  }

  // Collects what a call received.
  struct collected {
    std::optional<unsigned> status;
    std::string body;
    response_handler handler() {
      response_handler h;
      h.on_headers = [this](unsigned s) {
        status = s;
        return true;
      };
      h.on_body = [this](std::string_view chunk) {
        body += chunk;
        return true;
      };
      return h;
    }
  };

  server::http_server standin_;
  std::atomic<int> next_visits_ = 0;
  std::atomic<int> stalls_ = 0;
};

// WinHTTP's own codes come in the client's "winhttp" category.
::testing::Matcher<const result<unsigned>&> FailsWithWinHttp(DWORD code) {
  return ::testing::Truly([code](const result<unsigned>& r) {
    return !r && r.error().value() == static_cast<int>(code) &&
           std::string_view(r.error().category().name()) == "winhttp";
  });
}

TEST_F(FeedStandin, ReadsTheAnswerAndPassesEveryStatusThrough) {
  const http_client client(limit(testing::event_limit));
  for (const unsigned status : {200u, 201u, 404u, 503u}) {
    SCOPED_TRACE(status);
    collected got;
    EXPECT_THAT(client.perform(get(url("/status/" + std::to_string(status))), got.handler()),
                IsOkAndHolds(status));
    EXPECT_EQ(got.status, status);
    EXPECT_EQ(got.body, "status " + std::to_string(status));
  }
}

TEST_F(FeedStandin, ReturnsARedirectWithoutFollowingIt) {
  const http_client client(limit(testing::event_limit));
  collected got;
  EXPECT_THAT(client.perform(get(url("/start")), got.handler()), IsOkAndHolds(307u));
  EXPECT_EQ(got.body, "moved");
  EXPECT_EQ(next_visits_, 0);
}

TEST_F(FeedStandin, EndsAStalledCallAtTheOverallTimeOut) {
  const http_client client(limit(500ms));
  collected got;
  EXPECT_THAT(client.perform(get(url("/hold")), got.handler()),
              FailsWithWinHttp(ERROR_WINHTTP_TIMEOUT));
  EXPECT_FALSE(got.status);
}

TEST_F(FeedStandin, ACancelFromAnotherThreadEndsTheCall) {
  const http_client client(limit(60s));
  core::cancel_source cancel;
  // Cancels once the stand-in holds the request, so that the call is really waiting.
  std::thread canceller([this, &cancel] {
    testing::wait_until([this] { return stalls_ > 0; });
    cancel.cancel();
  });
  collected got;
  EXPECT_THAT(client.perform(get(url("/stall")), got.handler(), cancel.token()),
              HasError(http_call_errc::cancelled));
  canceller.join();
  EXPECT_FALSE(got.status);
}

TEST_F(FeedStandin, ARefusedConnectionIsWinHttpsOwnError) {
  const std::string closed = url("/status/200");
  standin_.close();
  const http_client client(limit(testing::event_limit));
  collected got;
  EXPECT_THAT(client.perform(get(closed), got.handler()),
              FailsWithWinHttp(ERROR_WINHTTP_CANNOT_CONNECT));
  EXPECT_FALSE(got.status);
}

TEST(WinHttpConnection, AHandshakeThatNeverEndsFailsAtTheConnectionLimit) {
  // The system completes the TCP handshake for a listener that never accepts: the client's
  // TLS hello then waits for an answer that never comes.
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  client_options options;
  options.timeout = 60s;
  options.connect_timeout = 10s;
  const http_client client(options);
  outgoing_request request;
  request.url = "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/";

  const auto started = std::chrono::steady_clock::now();
  // Windows reports the time-out itself; Wine reports a handshake whose read timed out as a
  // failed secure channel.
  EXPECT_THAT(client.perform(request, {}),
              ::testing::AnyOf(FailsWithWinHttp(ERROR_WINHTTP_TIMEOUT),
                               FailsWithWinHttp(ERROR_WINHTTP_SECURE_CHANNEL_ERROR)));
  // Ended by the connection's limit, not before it, nor by the overall one.
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 9s);
  EXPECT_LT(waited, 60s);
}

}  // namespace
}  // namespace clipboard_host::net
