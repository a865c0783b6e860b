// The gate over a real server: host check, the route table with its method and header
// conditions, the health and ping answers, and the headers every answer carries.
#include "clipboard-host/server/gate.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/loopback_client.hpp"
#include "tests/support/scratch_directory.hpp"

namespace clipboard_host::server {
namespace {

namespace asio = boost::asio;
using testing::exchange;

constexpr std::string_view token = "0123456789abcdef0123456789abcdef";

request_handler answering(std::string name) {
  return [name](request&) -> asio::awaitable<response> {
    response answer;
    answer.status = http::status::service_unavailable;
    answer.body = name;
    co_return answer;
  };
}

class Gate : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("index.html", "<!doctype html><title>t</title>");
    folder_.write("engine/core.js", "export {};");
    ASSERT_TRUE(server_.listen("127.0.0.1", 0));
    auto catalogue = build_catalogue(folder_.path());
    ASSERT_TRUE(catalogue);
    gate_ = std::make_shared<const gate>(server_.address_text(), "/" + std::string(token) + "/",
                                         std::move(*catalogue), folder_.path(), routes());
    server_.start([g = gate_](request& req) { return (*g)(req); });
  }

  // The launcher's table, with stand-ins for the service routes' handlers.
  virtual route_table routes() const {
    const route_conditions origin{.origin_match = true};
    const route_conditions fetch{.same_origin_fetch = true};
    const route_conditions origin_fetch{.origin_match = true, .same_origin_fetch = true};
    return {
        {"wechat-notifications", http::verb::post, origin_fetch, answering("notifications")},
        {"local-friend-feed", http::verb::post, origin_fetch, answering("feed")},
        {"ocr", http::verb::post, origin, answering("ocr")},
        {"ocr-local", http::verb::post, origin, answering("ocr-local")},
        {"health", http::verb::get, {}, answer_health},
        {"ping", http::verb::get, fetch, answer_ping},
        {"text", http::verb::get, fetch, answering("clipboard")},
    };
  }

  std::string host() const { return server_.address_text(); }
  std::string route(std::string_view word) const {
    return "/" + std::string(token) + "/" + std::string(word);
  }

  // One request with the given method, path, Host and extra header lines.
  http::response<http::string_body> send(std::string_view method, std::string_view path,
                                         std::optional<std::string> host_value = std::nullopt,
                                         std::string_view extra = "") {
    std::string request = std::string(method) + " " + std::string(path) +
                          " HTTP/1.1\r\nHost: " + host_value.value_or(host()) + "\r\n" +
                          std::string(extra);
    if (method == "POST") request += "Content-Length: 0\r\n";
    request += "\r\n";
    return exchange(server_.port(), request);
  }

  std::string same_origin() const {
    return "Origin: http://" + host() + "\r\nSec-Fetch-Site: same-origin\r\n";
  }

  testing::scratch_directory folder_;
  http_server server_;
  std::shared_ptr<const gate> gate_;
};

TEST_F(Gate, RoutesEachRequestByPathMethodAndConditions) {
  const std::string origin = "Origin: http://" + host() + "\r\n";
  const std::string same = "Sec-Fetch-Site: same-origin\r\n";
  const std::string cross = "Sec-Fetch-Site: cross-site\r\n";
  const struct {
    std::string method, path, extra;
    unsigned status;
    std::string body;
  } cases[] = {
      {"GET", route("health"), "", 200, "Brindova desktop"},
      {"GET", route("ping"), same, 204, ""},
      {"GET", route("ping"), cross, 404, "404 page not found\n"},
      {"GET", route("ping"), "", 404, "404 page not found\n"},
      {"GET", route("text"), same, 503, "clipboard"},
      {"GET", route("text"), "", 404, "404 page not found\n"},
      {"POST", route("wechat-notifications"), origin + same, 503, "notifications"},
      {"POST", route("wechat-notifications"), origin, 404, "404 page not found\n"},
      {"POST", route("wechat-notifications"), same, 404, "404 page not found\n"},
      {"POST", route("local-friend-feed"), origin + same, 503, "feed"},
      {"POST", route("local-friend-feed"),
       "Origin: http://localhost:" + std::to_string(server_.port()) + "\r\n" + same, 404,
       "404 page not found\n"},
      {"POST", route("ocr"), origin + cross, 503, "ocr"},
      {"POST", route("ocr"), origin, 503, "ocr"},
      {"POST", route("ocr"), same, 404, "404 page not found\n"},
      {"GET", route("ocr"), origin, 404, "404 page not found\n"},
      {"POST", route("ocr-local"), origin + cross, 503, "ocr-local"},
      {"POST", route("ocr-local"), origin, 503, "ocr-local"},
      {"POST", route("ocr-local"), same, 404, "404 page not found\n"},
      {"GET", route("ocr-local"), origin, 404, "404 page not found\n"},
      {"POST", route("ocr-local/"), origin, 404, "404 page not found\n"},
      {"GET", "/ffffffffffffffffffffffffffffffff/health", "", 404, "404 page not found\n"},
      {"GET", route("health/"), "", 404, "404 page not found\n"},
      {"GET", "/index.html", "", 200, "<!doctype html><title>t</title>"},
      {"POST", "/index.html", "", 404, "404 page not found\n"},
      {"GET", "/./index.html", "", 404, "404 page not found\n"},
      {"GET", "//index.html", "", 404, "404 page not found\n"},
      {"GET", "/index.html/", "", 404, "404 page not found\n"},
      {"GET", "/engine%2Fcore.js", "", 200, "export {};"},
      {"GET", "/style.css", "", 404, "404 page not found\n"},
      {"GET", "/nothing", "", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.extra);
    const auto answer = send(c.method, c.path, std::nullopt, c.extra);
    EXPECT_EQ(answer.result_int(), c.status);
    EXPECT_EQ(answer.body(), c.body);
    EXPECT_EQ(answer["Cache-Control"], "no-store");
    EXPECT_EQ(answer["X-Content-Type-Options"], "nosniff");
  }
}

TEST_F(Gate, RefusesAnyHostButItsOwnAddress) {
  const std::string port = std::to_string(server_.port());
  for (const std::string& wrong :
       std::vector<std::string>{"localhost:" + port, "127.0.0.1", "127.0.0.2:" + port,
                                "evil.example:" + port, "127.0.0.1:" + port + "."}) {
    SCOPED_TRACE(wrong);
    const auto answer = send("GET", route("health"), wrong);
    EXPECT_EQ(answer.result_int(), 404u);
    EXPECT_EQ(answer.body(), "404 page not found\n");
    EXPECT_EQ(answer["Content-Type"], "text/plain; charset=utf-8");
  }
  const auto absolute = exchange(server_.port(), "GET http://evil.example" + route("health") +
                                                     " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_EQ(absolute.result_int(), 404u);
}

TEST_F(Gate, HeadOfAFrontEndFileIsNotFound) {
  testing::loopback_client client(server_.port());
  client.send("HEAD /index.html HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
  const auto bytes = client.read_all();
  EXPECT_TRUE(bytes.starts_with("HTTP/1.1 404 Not Found\r\n")) << bytes;
  EXPECT_TRUE(bytes.ends_with("\r\n\r\n")) << bytes;
}

TEST_F(Gate, HealthAnswerIsSniffedAsPlainText) {
  const auto answer = send("GET", route("health"));
  EXPECT_EQ(answer["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(answer["Content-Length"], "16");
}

TEST_F(Gate, ContentServingErrorsKeepNosniffButDropCacheControl) {
  const auto answer = send("GET", "/index.html", std::nullopt, "Range: bytes=500-600\r\n");
  EXPECT_EQ(answer.result_int(), 416u);
  EXPECT_EQ(answer.count("Cache-Control"), 0u);
  EXPECT_EQ(answer["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(answer.count("Last-Modified"), 0u);
}

// Routes that fail unexpectedly: the clipboard's throws, the others answer.
class GateWithAThrowingRoute : public Gate {
 protected:
  route_table routes() const override {
    auto routes = Gate::routes();
    routes.back().handler = [](request&) -> asio::awaitable<response> {
      throw std::runtime_error("unexpected");
      co_return response{};
    };
    return routes;
  }
};

TEST_F(GateWithAThrowingRoute, AnswersFiveHundredWithTheHeadersEveryAnswerCarries) {
  const auto answer = send("GET", route("text"), std::nullopt, "Sec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(answer.result_int(), 500u);
  EXPECT_EQ(answer.body(), "500 Internal Server Error\n");
  EXPECT_EQ(answer["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(answer["Cache-Control"], "no-store");
  EXPECT_EQ(answer["X-Content-Type-Options"], "nosniff");
  // The server goes on serving.
  EXPECT_EQ(send("GET", route("health")).result_int(), 200u);
}

}  // namespace
}  // namespace clipboard_host::server
