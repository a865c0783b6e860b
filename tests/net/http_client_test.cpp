#include "clipboard-host/net/http_client.hpp"

#include "clipboard-host/net/curl_error.hpp"
#include "tests/net/client_fixture.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/standin_process.hpp"
#include "tests/support/test_certificates.hpp"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace clipboard_host::net {
namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOk;
using clipboard_host::testing::IsOkAndHolds;
using clipboard_host::testing::record_header;
using clipboard_host::testing::record_text;
using clipboard_host::testing::records_of;
using clipboard_host::testing::scratch_directory;
using clipboard_host::testing::standin_directory;
using clipboard_host::testing::standin_process;

// Gives -1 both for a missing key and for a value that is not a signed integer, so a comparison
// with an expected positive number fails instead of crashing.
std::int64_t number_of(const boost::json::object& record, std::string_view key) {
  const auto* value = record.if_contains(key);
  const auto* number = value != nullptr ? value->if_int64() : nullptr;
  return number != nullptr ? *number : -1;
}

outgoing_request post(std::string url, header_list headers, std::string_view body) {
  outgoing_request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = body;
  return request;
}

proxy_settings via(std::string proxy, std::string no_proxy) {
  proxy_settings settings;
  settings.proxy = std::move(proxy);
  settings.no_proxy = std::move(no_proxy);
  return settings;
}

class HttpClientTest : public client_fixture {
 protected:
  // The default limit is the shared event limit, meant for calls that should finish by themselves;
  // tests that wait for a time-out or must rule one out pass their own.
  static client_options quick(
      std::chrono::milliseconds timeout = clipboard_host::testing::event_limit) {
    client_options options;
    options.timeout = timeout;
    return options;
  }
};

TEST_F(HttpClientTest, ReturnsStatusAndBody) {
  const auto upstream = start_upstream(
      R"({"status": 201, "body": "hello, \u4f60\u597d", "headers": [["X-A", "1"]]})");
  const http_client client(quick());
  collected got;

  EXPECT_THAT(client.perform(get(url(upstream, "/a?b=c")), got.handler()), IsOkAndHolds(201u));
  EXPECT_THAT(got.statuses, ::testing::ElementsAre(201u));
  // The two escaped characters as UTF-8, three bytes each: the body must arrive byte for byte.
  EXPECT_EQ(got.body, "hello, \xe4\xbd\xa0\xe5\xa5\xbd");
  const auto requests = upstream_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(record_text(requests[0], "method"), "GET");
  EXPECT_EQ(record_text(requests[0], "path"), "/a?b=c");
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
  const auto upstream = start_upstream(R"({"status": 200})");
  const http_client client(quick());
  const std::string body(3 * 1024 * 1024, 'x');  // large enough for curl to think of Expect
  collected got;

  // The tab inside the Authorization value is deliberate: it is a control character that a header
  // value may contain, unlike the \x01 that a later test expects to be refused.
  const auto request =
      post(url(upstream, "/v1/chat/completions"),
           {{"Authorization", "Bearer k\tey"}, {"Content-Type", "application/json"}}, body);
  EXPECT_THAT(client.perform(request, got.handler()), IsOkAndHolds(200u));

  const auto requests = upstream_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(record_text(requests[0], "method"), "POST");
  EXPECT_EQ(record_header(requests[0], "Authorization"), "Bearer k\tey");
  EXPECT_EQ(record_header(requests[0], "Content-Type"), "application/json");
  // For large bodies curl by itself adds "Expect: 100-continue" and waits for an interim answer
  // before sending; the empty text shows that no such header went out.
  EXPECT_EQ(record_header(requests[0], "Expect"), "");
  EXPECT_EQ(record_text(requests[0], "body"), body);
}

TEST_F(HttpClientTest, ReturnsRedirectWithoutFollowingIt) {
  const auto upstream = start_upstream(
      R"({"routes": {"/start": {"mode": "redirect", "status": 307, "location": "/next"}},
          "default": {"status": 200, "body": "followed"}})");
  const http_client client(quick());
  collected got;

  // A 307 counts as a successful call. Had the redirect been followed, the default route would
  // have given status 200, the body "followed" and a second request record.
  EXPECT_THAT(client.perform(get(url(upstream, "/start")), got.handler()), IsOkAndHolds(307u));
  EXPECT_EQ(got.body, "");
  const auto requests = upstream_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(record_text(requests[0], "path"), "/start");
}

TEST_F(HttpClientTest, FailuresBeforeHeadersKeepCurlsOwnCode) {
  const auto upstream = start_upstream(
      R"({"routes": {"/stall": {"mode": "stall_before_headers"}, "/reset": {"mode": "reset"}}})");
  struct row {
    const char* path;
    CURLcode expected;
    // Short for the stall, which only the limit ends; the reset must come before the limit.
    std::chrono::milliseconds limit;
  };
  const row rows[] = {{"/stall", CURLE_OPERATION_TIMEDOUT, std::chrono::milliseconds(500)},
                      {"/reset", CURLE_RECV_ERROR, clipboard_host::testing::event_limit}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    const http_client client(quick(r.limit));
    collected got;
    const auto outcome = client.perform(get(url(upstream, r.path)), got.handler());
    // error() may be read only when there is no value, so this check has to be fatal; it ends the
    // whole test, including the rows still to come.
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), make_curl_error(r.expected)) << outcome.error().message();
    // Nothing had arrived yet, so the code for a broken body would mislead a caller who uses it to
    // tell whether a response had begun.
    EXPECT_NE(outcome.error(), make_error_code(http_call_errc::body_incomplete));
    EXPECT_TRUE(got.statuses.empty());
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsATransportError) {
  std::uint16_t closed_port = 0;
  {
    const auto upstream = start_upstream(R"({"status": 200})");
    closed_port = upstream.port();
  }
  const http_client client(quick());
  collected got;
  const auto outcome =
      client.perform(get("http://127.0.0.1:" + std::to_string(closed_port) + "/"), got.handler());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), make_curl_error(CURLE_COULDNT_CONNECT)) << outcome.error().message();
}

TEST_F(HttpClientTest, BodyFailuresAfterHeadersAreBodyIncomplete) {
  const auto upstream = start_upstream(
      R"({"routes": {"/stall": {"mode": "stall_mid_body", "body": "0123456789"},
                     "/cut": {"mode": "cut_body", "body": "0123456789"}}})");
  // The stall ends only at the call's limit, which must leave the stand-in time to send its
  // headers however busy the machine is: this case waits that limit out.
  const http_client client(quick());
  for (const char* path : {"/stall", "/cut"}) {
    SCOPED_TRACE(path);
    collected got;
    // The same kinds of failure as before the headers, but curl's code gives way to
    // body_incomplete once a status has been delivered.
    EXPECT_THAT(client.perform(get(url(upstream, path)), got.handler()),
                HasError(http_call_errc::body_incomplete));
    EXPECT_THAT(got.statuses, ::testing::ElementsAre(200u));
    // Half of the ten digits arrive before the stall or the cut, and the handler keeps them
    // although the call fails.
    EXPECT_EQ(got.body, "01234");
  }
}

TEST_F(HttpClientTest, HandlerStoppingEarlyIsANormalEnd) {
  // Sixteen bytes repeated 262144 times make 4 MiB, far more than curl hands over in one write, so
  // there is a second chunk to stop at.
  const auto upstream =
      start_upstream(R"({"status": 200, "body": "0123456789abcdef", "repeat": 262144})");
  const http_client client(quick());

  std::size_t chunks = 0;
  response_handler stop_in_body;
  // The first chunk makes the count 1 and returns true, the second makes it 2 and returns false; a
  // call after the stop would raise it to 3. on_headers stays unset, so this also covers a handler
  // with only one callback.
  stop_in_body.on_body = [&](std::string_view) { return ++chunks < 2; };
  EXPECT_THAT(client.perform(get(url(upstream, "/")), stop_in_body), IsOkAndHolds(200u));
  EXPECT_EQ(chunks, 2u);

  bool body_seen = false;
  response_handler stop_at_headers;
  stop_at_headers.on_headers = [](unsigned) { return false; };
  // The assignment yields true, so this callback would not stop the transfer itself; the flag
  // shows whether it ran at all after on_headers had said stop.
  stop_at_headers.on_body = [&](std::string_view) { return body_seen = true; };
  EXPECT_THAT(client.perform(get(url(upstream, "/")), stop_at_headers), IsOkAndHolds(200u));
  EXPECT_FALSE(body_seen);
}

TEST_F(HttpClientTest, HandlerExceptionReachesTheCallerAndTheClientStaysUsable) {
  const auto upstream = start_upstream(R"({"status": 200, "body": "ok"})");
  const http_client client(quick());
  response_handler throwing;
  // Thrown from within a callback during the transfer; perform has to hand it to its caller as the
  // same type and not turn it into an error result.
  throwing.on_body = [](std::string_view) -> bool { throw std::runtime_error("handler failed"); };

  EXPECT_THROW(static_cast<void>(client.perform(get(url(upstream, "/")), throwing)),
               std::runtime_error);
  // The same client is used again, since a call left half finished by the exception must not spoil
  // the next one.
  collected got;
  EXPECT_THAT(client.perform(get(url(upstream, "/")), got.handler()), IsOkAndHolds(200u));
  EXPECT_EQ(got.body, "ok");
}

TEST_F(HttpClientTest, CancellationFromAnotherThreadEndsTheCallAndItsConnection) {
  const auto upstream = start_upstream(R"({"mode": "stall_before_headers"})");
  // The limit is far above the 30 seconds allowed below, so a call that ignored the cancel would
  // be caught by the clock as well as by its error.
  const http_client client(quick(std::chrono::seconds(60)));
  core::cancel_source source;
  collected got;

  const auto started = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    // Cancel once the stand-in holds the request, so the call is really waiting.
    clipboard_host::testing::wait_for_records(
        record_file(), [](const json_records& r) { return !records_of(r, "request").empty(); });
    source.cancel();
  });
  const auto outcome = client.perform(get(url(upstream, "/")), got.handler(), source.token());
  // The thread holds references to source and to this fixture, so it must be joined before the
  // test can leave the scope.
  canceller.join();

  EXPECT_THAT(outcome, HasError(http_call_errc::cancelled));
  // Far below the 60 s limit: the cancel, not the time-out, ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  const auto records = clipboard_host::testing::wait_for_records(
      record_file(), [](const json_records& r) { return !records_of(r, "close").empty(); });
  EXPECT_EQ(records_of(records, "close").size(), 1u);
}

TEST_F(HttpClientTest, AlreadyCancelledTokenSendsNothing) {
  const auto upstream = start_upstream(R"({"status": 200})");
  const http_client client(quick());
  core::cancel_source source;
  source.cancel();
  collected got;

  EXPECT_THAT(client.perform(get(url(upstream, "/first")), got.handler(), source.token()),
              HasError(http_call_errc::cancelled));
  // Sent without a token on the same client. Its record is the only one, which shows both that the
  // cancelled call sent nothing and that it left the client usable.
  EXPECT_THAT(client.perform(get(url(upstream, "/second")), got.handler()), IsOkAndHolds(200u));
  const auto requests = upstream_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(record_text(requests[0], "path"), "/second");
}

TEST_F(HttpClientTest, ControlCharacterInHeaderValueIsRefusedBeforeSending) {
  const auto upstream = start_upstream(R"({"status": 200})");
  const http_client client(quick());
  collected got;

  // The literal is split because a hex escape takes in every hex digit that follows: written as
  // one, "\x01b" would be the single character 0x1b instead of 0x01 and then the letter b.
  const auto refused = post(url(upstream, "/refused"),
                            {{"Authorization",
                              "Bearer a\x01"
                              "b"}},
                            "{}");
  EXPECT_THAT(client.perform(refused, got.handler()),
              HasError(http_call_errc::header_value_refused));
  // A later call shows what reached the stand-in: that call alone, on the first connection.
  EXPECT_THAT(client.perform(get(url(upstream, "/after")), got.handler()), IsOkAndHolds(200u));
  const auto records = upstream_records();
  ASSERT_EQ(records_of(records, "request").size(), 1u);
  EXPECT_EQ(record_text(records_of(records, "request")[0], "path"), "/after");
  EXPECT_EQ(records_of(records, "connect").size(), 1u);
}

TEST_F(HttpClientTest, InvalidRequestsAreRefusedBeforeSending) {
  const http_client client(quick());
  collected got;
  auto bad_method = get("http://127.0.0.1/");
  bad_method.method = "GE T";
  // Covers text without a scheme, two schemes that curl may support but this client must not
  // accept, and a method whose space would break up the request line.
  const outgoing_request requests[] = {get("not a url"), get("ftp://127.0.0.1/"),
                                       get("file:///etc/hostname"), bad_method};
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method + " " + request.url);
    EXPECT_THAT(client.perform(request, got.handler()), HasError(http_call_errc::invalid_request));
  }
}

TEST_F(HttpClientTest, ReusesOneConnectionAcrossCallsAndThreads) {
  const auto upstream = start_upstream(R"({"status": 200, "body": "ok"})");
  const http_client client(quick());
  collected first, second, third;

  EXPECT_THAT(client.perform(get(url(upstream, "/1")), first.handler()), IsOkAndHolds(200u));
  EXPECT_THAT(client.perform(get(url(upstream, "/2")), second.handler()), IsOkAndHolds(200u));
  // Joined at once, so the calls never overlap and the connection is idle when the other thread
  // asks for it; overlapping calls could need a second one.
  std::thread([&] {
    EXPECT_THAT(client.perform(get(url(upstream, "/3")), third.handler()), IsOkAndHolds(200u));
  }).join();

  const auto records = upstream_records();
  EXPECT_EQ(records_of(records, "connect").size(), 1u);
  const auto requests = records_of(records, "request");
  ASSERT_EQ(requests.size(), 3u);
  // A record without the number gives -1 and fails here, so a missing field cannot pass for reuse.
  for (const auto& request : requests) EXPECT_EQ(number_of(request, "connection"), 1);
}

TEST_F(HttpClientTest, ConcurrentCallsEachSucceed) {
  // The delay keeps each answer back for a while, so that the four calls are likely to be in
  // progress together.
  const auto upstream = start_upstream(R"({"status": 200, "body": "ok", "delay_ms": 200})");
  const http_client client(quick());
  std::vector<std::thread> threads;
  // Starts out filled with an error, so a thread that stored nothing fails the check. The size is
  // fixed before the threads start: each writes its own element and the vector never moves its
  // storage.
  std::vector<result<unsigned>> outcomes(4, make_error_code(http_call_errc::invalid_request));
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // i is captured by value because the loop changes it while the threads run; everything else is
    // shared by reference until the joins below.
    threads.emplace_back([&, i] {
      collected got;
      outcomes[i] = client.perform(get(url(upstream, "/")), got.handler());
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& outcome : outcomes) EXPECT_THAT(outcome, IsOkAndHolds(200u));
}

class HttpClientTlsTest : public HttpClientTest {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs with empty
  // certificate paths.
  void SetUp() override {
    auto made = clipboard_host::testing::make_test_certificates(scratch());
    ASSERT_TRUE(made.has_value()) << "openssl failed: " << made.error().message();
    certificates_ = *made;
  }

  // The scenario and record arguments stay as for plain HTTP; the certificate and key are added
  // behind them. Callers must ask url() for "https".
  standin_process start_tls_upstream(const std::string& scenario) {
    return start_upstream(scenario, {"--tls-cert", certificates_.server_cert.string(), "--tls-key",
                                     certificates_.server_key.string()});
  }

  // Keeps its records in a separate file, so a test can tell a request seen by the proxy from one
  // seen by the upstream.
  standin_process start_proxy() {
    auto process = standin_process::start(standin_directory() / "connect_proxy.py",
                                          {"--record", proxy_record_file()});
    if (!process) {
      ADD_FAILURE() << "proxy did not start: " << process.error().message();
      std::abort();
    }
    return std::move(*process);
  }

  json_records proxy_records() const {
    return clipboard_host::testing::read_records(proxy_record_file());
  }

  // Trusts the authority made in SetUp, which is what sets these clients apart from quick().
  // Without an argument the proxy settings stay empty, which stands for a direct connection.
  client_options trusting(proxy_settings proxy = {}) const {
    client_options options = quick();
    options.connect_timeout = clipboard_host::testing::event_limit;
    options.ca_file = certificates_.ca_file.string();
    options.proxy = std::move(proxy);
    return options;
  }

  clipboard_host::testing::test_certificates certificates_;
};

TEST_F(HttpClientTlsTest, VerifiesServerAgainstGivenAuthority) {
  const auto upstream = start_tls_upstream(R"({"status": 200, "body": "secure"})");
  const http_client client(trusting());
  collected got;

  EXPECT_THAT(client.perform(get(url(upstream, "/", "https")), got.handler()), IsOkAndHolds(200u));
  EXPECT_EQ(got.body, "secure");
}

TEST_F(HttpClientTlsTest, RefusesServerOfUnknownAuthority) {
  const auto upstream = start_tls_upstream(R"({"status": 200, "body": "secure"})");
  const http_client client(quick());  // the system's trust store only
  collected got;

  const auto outcome = client.perform(get(url(upstream, "/", "https")), got.handler());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), make_curl_error(CURLE_PEER_FAILED_VERIFICATION))
      << outcome.error().message();
  EXPECT_TRUE(upstream_requests().empty());
}

TEST_F(HttpClientTlsTest, TunnelsThroughTheGivenProxy) {
  const auto upstream = start_tls_upstream(R"({"status": 200, "body": "via proxy"})");
  const auto proxy = start_proxy();
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  // The bypass list is filled but does not name the target host, so the proxy must still be used;
  // the next test adds that host.
  const http_client client(trusting(via(proxy_url, "example.com")));
  collected got;

  EXPECT_THAT(client.perform(get(url(upstream, "/", "https")), got.handler()), IsOkAndHolds(200u));
  EXPECT_EQ(got.body, "via proxy");
  const auto records = proxy_records();
  // The proxy sees one CONNECT with host and port. The request itself travels encrypted inside the
  // tunnel, so the path does not show up here.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(record_text(records[0], "method"), "CONNECT");
  EXPECT_EQ(record_text(records[0], "target"), "127.0.0.1:" + std::to_string(upstream.port()));
}

TEST_F(HttpClientTlsTest, NoProxyListBypassesTheProxy) {
  const auto upstream = start_tls_upstream(R"({"status": 200, "body": "direct"})");
  const auto proxy = start_proxy();
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  // The matching entry comes second, so the list has to be read beyond its first comma. The proxy
  // is running and would have recorded a CONNECT.
  const http_client client(trusting(via(proxy_url, "example.com,127.0.0.1")));
  collected got;

  EXPECT_THAT(client.perform(get(url(upstream, "/", "https")), got.handler()), IsOkAndHolds(200u));
  EXPECT_EQ(got.body, "direct");
  EXPECT_TRUE(proxy_records().empty());
}

TEST_F(HttpClientTlsTest, EmptyProxyIgnoresProxyVariablesOfTheEnvironment) {
  const auto upstream = start_tls_upstream(R"({"status": 200, "body": "direct"})");
  const auto proxy = start_proxy();
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  // Set before the client is built and kept until the call is over, so the test notices the
  // variables whether they are read at construction or during the call. For plain HTTP curl reads
  // only the lower-case name.
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "http_proxy"}) {
    ::setenv(name, proxy_url.c_str(), 1);
  }
  const http_client client(trusting());
  collected got;

  const auto outcome = client.perform(get(url(upstream, "/", "https")), got.handler());
  // The environment belongs to the whole process, so the variables are removed before the outcome
  // is judged and before later tests run.
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "http_proxy"}) {
    ::unsetenv(name);
  }
  EXPECT_THAT(outcome, IsOkAndHolds(200u));
  EXPECT_TRUE(proxy_records().empty());
}

}  // namespace
}  // namespace clipboard_host::net
