#include "clipboard-host/net/loopback_client.hpp"

#include "tests/net/client_fixture.hpp"
#include "tests/support/result_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace clipboard_host::net {
namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOkAndHolds;
using clipboard_host::testing::record_header;
using clipboard_host::testing::record_text;
using clipboard_host::testing::records_of;
using namespace std::chrono_literals;

using LoopbackClientTest = client_fixture;

TEST_F(LoopbackClientTest, ReturnsStatusAndBodyAndSendsTheRequest) {
  // Longer than one read, so the body arrives in pieces.
  const auto upstream =
      start_upstream(R"({"status": 201, "body": "0123456789abcdef", "repeat": 4096})");
  const loopback_client client(clipboard_host::testing::event_limit);
  collected got;
  outgoing_request request = get(url(upstream, "/a?b=c"));
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}};
  request.body = "{\"x\":1}";

  EXPECT_THAT(client.perform(request, got.handler()), IsOkAndHolds(201u));
  EXPECT_THAT(got.statuses, ::testing::ElementsAre(201u));
  EXPECT_EQ(got.body.size(), 16u * 4096u);
  const auto requests = upstream_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(record_text(requests[0], "method"), "POST");
  EXPECT_EQ(record_text(requests[0], "path"), "/a?b=c");
  EXPECT_EQ(record_header(requests[0], "Host"), "127.0.0.1:" + std::to_string(upstream.port()));
  EXPECT_EQ(record_header(requests[0], "Content-Type"), "application/json");
  EXPECT_EQ(record_text(requests[0], "body"), "{\"x\":1}");
}

TEST_F(LoopbackClientTest, RefusesWhatIsNotPlainHttpToALoopbackAddress) {
  const loopback_client client(clipboard_host::testing::event_limit);
  collected got;
  auto bad_method = get("http://127.0.0.1/");
  bad_method.method = "GE T";
  const outgoing_request requests[] = {get("https://127.0.0.1/"), get("http://example.com/"),
                                       get("http://localhost/"),  get("http://192.0.2.1:80/"),
                                       get("not a url"),          bad_method};
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method + " " + request.url);
    EXPECT_THAT(client.perform(request, got.handler()), HasError(http_call_errc::invalid_request));
  }
  auto control = get("http://127.0.0.1/");
  control.headers = {{"X-A", "a\x01"}};
  EXPECT_THAT(client.perform(control, got.handler()),
              HasError(http_call_errc::header_value_refused));
  EXPECT_TRUE(got.statuses.empty());
}

TEST_F(LoopbackClientTest, TransportFailuresKeepTheSocketsOwnCode) {
  std::uint16_t closed_port = 0;
  {
    const auto upstream = start_upstream(R"({"status": 200})");
    closed_port = upstream.port();
  }
  const auto upstream = start_upstream(R"({"mode": "stall_before_headers"})");
  const loopback_client client(500ms);
  collected got;
  EXPECT_THAT(
      client.perform(get("http://127.0.0.1:" + std::to_string(closed_port) + "/"), got.handler()),
      HasError(boost::asio::error::connection_refused));
  EXPECT_THAT(client.perform(get(url(upstream, "/")), got.handler()),
              HasError(boost::asio::error::timed_out));
  EXPECT_TRUE(got.statuses.empty());
}

TEST_F(LoopbackClientTest, HeadThatIsNotValidHttpIsMalformedResponse) {
  // The stand-in adds its own Content-Length of 4: two different lengths.
  const auto upstream =
      start_upstream(R"({"headers": [["Content-Length", "100"]], "body": "{\"da"})");
  const loopback_client client(clipboard_host::testing::event_limit);
  collected got;
  EXPECT_THAT(client.perform(get(url(upstream, "/")), got.handler()),
              HasError(http_call_errc::malformed_response));
  EXPECT_TRUE(got.statuses.empty());
}

TEST_F(LoopbackClientTest, BodyFailuresAfterHeadersAreBodyIncomplete) {
  const auto upstream = start_upstream(
      R"({"routes": {"/stall": {"mode": "stall_mid_body", "body": "0123456789"},
                     "/cut": {"mode": "cut_body", "body": "0123456789"}}})");
  // The stall ends only at the call's limit, which must leave the stand-in time to send its
  // headers however busy the machine is: this case waits that limit out.
  const loopback_client client(clipboard_host::testing::event_limit);
  for (const char* path : {"/stall", "/cut"}) {
    SCOPED_TRACE(path);
    collected got;
    EXPECT_THAT(client.perform(get(url(upstream, path)), got.handler()),
                HasError(http_call_errc::body_incomplete));
    EXPECT_THAT(got.statuses, ::testing::ElementsAre(200u));
    EXPECT_EQ(got.body, "01234");
  }
}

TEST_F(LoopbackClientTest, HandlerStoppingOrThrowingEndsTheExchange) {
  const auto upstream =
      start_upstream(R"({"status": 200, "body": "0123456789abcdef", "repeat": 262144})");
  const loopback_client client(clipboard_host::testing::event_limit);

  std::size_t chunks = 0;
  response_handler stop_in_body;
  stop_in_body.on_body = [&](std::string_view) { return ++chunks < 2; };
  EXPECT_THAT(client.perform(get(url(upstream, "/")), stop_in_body), IsOkAndHolds(200u));
  EXPECT_EQ(chunks, 2u);

  bool body_seen = false;
  response_handler stop_at_headers;
  stop_at_headers.on_headers = [](unsigned) { return false; };
  stop_at_headers.on_body = [&](std::string_view) { return body_seen = true; };
  EXPECT_THAT(client.perform(get(url(upstream, "/")), stop_at_headers), IsOkAndHolds(200u));
  EXPECT_FALSE(body_seen);

  response_handler throwing;
  throwing.on_body = [](std::string_view) -> bool { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(static_cast<void>(client.perform(get(url(upstream, "/")), throwing)),
               std::runtime_error);
}

TEST_F(LoopbackClientTest, CancellationEndsTheCallAndItsConnection) {
  const auto upstream = start_upstream(R"({"mode": "stall_before_headers"})");
  const loopback_client client(60s);
  core::cancel_source source;
  collected got;

  std::thread canceller([&] {
    clipboard_host::testing::wait_for_records(
        record_file(), [](const auto& r) { return !records_of(r, "request").empty(); });
    source.cancel();
  });
  const auto outcome = client.perform(get(url(upstream, "/")), got.handler(), source.token());
  canceller.join();
  EXPECT_THAT(outcome, HasError(http_call_errc::cancelled));
  const auto records = clipboard_host::testing::wait_for_records(
      record_file(), [](const auto& r) { return !records_of(r, "close").empty(); });
  EXPECT_EQ(records_of(records, "close").size(), 1u);

  // A token cancelled before the call stops it before it connects, as one cancelled while the
  // call starts does: no request, and no wait for the call's limit.
  EXPECT_THAT(client.perform(get(url(upstream, "/")), got.handler(), source.token()),
              HasError(http_call_errc::cancelled));
  EXPECT_EQ(upstream_requests().size(), 1u);
}

}  // namespace
}  // namespace clipboard_host::net
