// The feed service and the cloud misbehaving under the real executable: dying mid-answer,
// resetting, sending garbage, or hanging until the page drops the request.
#include "tests/reliability/raw_socket.hpp"
#include "tests/reliability/running_host.hpp"
#include "tests/support/standin_process.hpp"

#include <gmock/gmock.h>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

constexpr std::uint16_t feed_port = 9830;
constexpr std::string_view feed_body =
    R"({"since":1,"monitors":[{"name":"Alice","kind":"direct"}]})";

// What the page declares after the body's first JSON value, and what of it it sends once the
// outgoing call has started; the route reads only the first value.
struct trailing_bytes {
  std::size_t declared = 0;
  std::string sent_late;
};

class UpstreamFaults : public running_host {
 protected:
  void SetUp() override {
    // The recognition call goes through a proxy that the tests start when they need one.
    // The proxy answers each CONNECT by its target, so each test names the fault it wants by
    // the workspace host it sends (see cloud_body_for).
    json::object routes;
    for (const auto& [name, answer] : proxy_faults()) routes[tunnel_target(name)] = answer;
    proxy_ = std::make_unique<standin_process>(start_standin(
        "proxy", json::object{{"routes", routes}, {"default", {{"mode", "reset"}}}}, 0));
    ::setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(proxy_->port())).c_str(), 1);
    ::unsetenv("https_proxy");
    running_host::SetUp();
    ::unsetenv("HTTPS_PROXY");
  }

  standin_process start_standin(const std::string& name, const json::object& scenario,
                                std::uint16_t port) {
    auto process = start_http_standin(scenario, record(name), port);
    if (!process) {
      ADD_FAILURE() << name << " did not start: " << process.error().message();
      std::abort();
    }
    return std::move(*process);
  }

  static std::vector<std::pair<std::string, json::object>> proxy_faults() {
    return {
        {"stall", {{"mode", "stall_before_headers"}}},
        {"reset", {{"mode", "reset"}}},
        {"garbage", {{"body", "garbage instead of a tunnel"}}},
        {"cut", {{"mode", "cut_body"}, {"body", "HTTP/1.1 200 OK\r\n\r\n"}}},
        {"refused", {{"status", 407}}},
    };
  }
  static std::string workspace_host(const std::string& fault) {
    return "ws-" + fault + ".cn-beijing.maas.aliyuncs.com";
  }
  static std::string tunnel_target(const std::string& fault) {
    return workspace_host(fault) + ":443";
  }
  // A recognition body whose call meets the proxy fault `fault`, with `key`.
  static std::string cloud_body_for(const std::string& fault,
                                    const std::string& key = "sk-0123456789abcdef") {
    return json::serialize(
        json::object{{"base", "https://" + workspace_host(fault) + "/compatible-mode/v1"},
                     {"model", "qwen-vl-max"},
                     {"key", key},
                     {"image", "data:image/png;base64,iVBORw0KGgo="}});
  }

  fs::path record(const std::string& name) const { return scratch_.path() / (name + ".jsonl"); }

  // Drops `rounds` page requests while the upstream hangs; each drop must close its outgoing
  // connection, and the server's descriptors must not grow with the rounds. The cloud client keeps
  // idle libcurl multi handles (a wake-up socket pair each, at most eight) for the calls that
  // follow: a dropped call's thread may still hold its handle when the next request arrives, so the
  // pool may grow by a few handles, but never with every drop.
  void drop_requests(std::string_view word, std::string_view body, const fs::path& upstream,
                     std::size_t rounds, const trailing_bytes& trailing = {}) {
    const auto whole = page_post(word, std::string(body) + std::string(trailing.declared, ' '));
    const auto request = whole.substr(0, whole.size() - trailing.declared);
    int baseline = -1;
    for (std::size_t round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      {
        raw_socket page(port());
        ASSERT_TRUE(page.ok() && page.send(request));
        const auto connected = wait_for_records(upstream, [&](const auto& records) {
          return records_of(records, "request").size() > round;
        });
        ASSERT_GT(records_of(connected, "request").size(), round);
        if (!trailing.sent_late.empty()) {
          ASSERT_TRUE(page.send(trailing.sent_late));
        }
      }
      const auto closed = wait_for_records(upstream, [&](const auto& records) {
        return records_of(records, "close").size() > round;
      });
      ASSERT_GT(records_of(closed, "close").size(), round) << "outgoing call still open";
      if (round == 0) {
        // The baseline is taken once the server has closed the dropped page's connection.
        ASSERT_TRUE(wait_until([this] { return tcp_connections(process_->pid()) == 0; }))
            << "the dropped connection is still open";
        baseline = descriptor_count(process_->pid());
      }
    }
    constexpr int idle_handle_descriptors = 2 * 8;
    wait_until(
        [&] { return descriptor_count(process_->pid()) <= baseline + idle_handle_descriptors; });
    EXPECT_LE(descriptor_count(process_->pid()), baseline + idle_handle_descriptors);
  }

  std::unique_ptr<standin_process> proxy_;
};

TEST_F(UpstreamFaults, DroppedFeedCallsAreClosed) {
  if (!port_is_free(feed_port)) GTEST_SKIP() << "another program holds the feed service's port";
  auto feed = start_standin("feed", json::object{{"mode", "stall_before_headers"}}, feed_port);
  drop_requests("local-friend-feed", feed_body, record("feed"), 100);
}

TEST_F(UpstreamFaults, DroppedFeedCallsAreClosedWithTheBodyUnread) {
  if (!port_is_free(feed_port)) GTEST_SKIP() << "another program holds the feed service's port";
  const struct {
    std::string name;
    trailing_bytes trailing;
  } cases[] = {
      {"trailing bytes sent late", {4, "\n \n "}},
      {"trailing bytes sent late, more declared", {100'000, "  "}},
      {"trailing bytes declared, never sent", {100'000, ""}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string name = "feed-" + std::to_string(i);
    auto feed = start_standin(name, json::object{{"mode", "stall_before_headers"}}, feed_port);
    drop_requests("local-friend-feed", feed_body, record(name), 3, cases[i].trailing);
  }
}

TEST_F(UpstreamFaults, DroppedCloudCallsAreClosed) {
  // The proxy hangs on the CONNECT: the call is as far as it gets without a trusted cloud.
  drop_requests("ocr", cloud_body_for("stall"), record("proxy"), 100);
}

TEST_F(UpstreamFaults, BrokenFeedAnswersAreInvalidFeed) {
  if (!port_is_free(feed_port)) GTEST_SKIP() << "another program holds the feed service's port";
  const std::string item =
      R"({"id":"m1","kind":"direct","conversation":"Alice","text":"hi","created":5})";
  const json::object scenarios[] = {
      {{"mode", "cut_body"}, {"body", "{\"data\":[" + item + "," + item + "]}"}},
      {{"body", "<html>garbage</html>"}},
      {{"body_base64", "AAEC//79"}},
      {{"body", "{\"data\":" + std::string(5000, '[')}},
      {{"body", "{\"data\":{}}"}},
      {{"status", 500}, {"body", "{\"data\":[]}"}},
      // Written as text: `json::array{json::array{...}}` is a copy of the inner array under
      // clang, which reads a braced list of one array as that array.
      {{"headers", json::parse(R"([["Content-Length", "100"]])")}, {"body", "{\"da"}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(json::serialize(scenario));
    auto feed = start_standin("feed", scenario, feed_port);
    const auto answer = send(page_post("local-friend-feed", feed_body));
    EXPECT_EQ(answer.result_int(), 502);
    EXPECT_EQ(answer.body(), "invalid feed\n");
  }
  // A reset before any answer is a service that cannot be reached.
  auto feed = start_standin("feed", json::object{{"mode", "reset"}}, feed_port);
  const auto answer = send(page_post("local-friend-feed", feed_body));
  EXPECT_EQ(answer.result_int(), 503);
  EXPECT_EQ(answer.body(), "backend offline\n");
  EXPECT_EQ(
      send("GET " + route("health") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n").result_int(),
      200);
}

TEST_F(UpstreamFaults, BrokenProxyOrCloudIsUnreachable) {
  for (const std::string fault : {"reset", "garbage", "cut", "refused"}) {
    SCOPED_TRACE(fault);
    const auto answer = send(page_post("ocr", cloud_body_for(fault)));
    EXPECT_EQ(answer.result_int(), 502);
    EXPECT_EQ(answer.body(), "无法连接云端识别，请检查网络\n");
  }
}

TEST_F(UpstreamFaults, LibcurlIsLoadedByTheFirstCloudCallAndNotBefore) {
  // Start-up, the self-check and the health route are plain loopback calls.
  EXPECT_EQ(
      send("GET " + route("health") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n").result_int(),
      200);
  EXPECT_FALSE(maps_file(process_->pid(), "libcurl.so"));
  const auto answer = send(page_post("ocr", cloud_body_for("reset")));
  EXPECT_EQ(answer.result_int(), 502);
  EXPECT_TRUE(maps_file(process_->pid(), "libcurl.so"));
}

TEST_F(UpstreamFaults, MarkerKeyAppearsInNoAnswerFileOrOutput) {
  const std::string marker = "sk-MARKER-5c1e9b";
  const auto body = [&](std::string_view base, const std::string& key) {
    json::object settings{{"base", base},
                          {"model", "qwen-vl-max"},
                          {"key", key},
                          {"image", "data:image/png;base64,iVBORw0KGgo="}};
    return json::serialize(settings);
  };
  const std::string allowed = "https://" + workspace_host("reset") + "/compatible-mode/v1";
  const std::string bodies[] = {
      body(allowed, marker),
      body(allowed, marker + " x"),
      body(allowed, marker + "\x01"),
      body(allowed, marker + std::string(600, 'k')),
      body("https://attacker.example/v1", marker),
      body("http://dashscope.aliyuncs.com/compatible-mode/v1", marker),
      "{\"key\":\"" + marker + "\",\"image\":[",
  };
  for (const auto& b : bodies) {
    SCOPED_TRACE(b);
    const auto answer = send(page_post("ocr", b));
    EXPECT_THAT(answer.result_int(), ::testing::AnyOf(400, 502));
    EXPECT_THAT(answer.body(), ::testing::Not(::testing::HasSubstr("MARKER")));
    for (const auto& field : answer.base()) {
      EXPECT_THAT(std::string(field.value()), ::testing::Not(::testing::HasSubstr("MARKER")));
    }
  }
  EXPECT_THAT(process_->error_output(), ::testing::Not(::testing::HasSubstr("MARKER")));
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(install().app_data(), ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(content, ::testing::Not(::testing::HasSubstr("MARKER"))) << entry.path();
  }
  // The proxy sees only the tunnel's target.
  for (const auto& r : read_records(record("proxy"))) {
    EXPECT_THAT(json::serialize(r), ::testing::Not(::testing::HasSubstr("MARKER")));
  }
}

}  // namespace
}  // namespace clipboard_host::testing
