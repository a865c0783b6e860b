// The gate: host check, the route table with its method and header conditions, the health and
// ping answers, and the headers every answer carries. The decisions are checked on requests
// built in memory; a few requests go over a real server to show the gate behind a connection.
#include "clipboard-host/server/gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clipboard-host/launcher/service_routes.hpp"
#include "clipboard-host/server/response_head.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"

namespace clipboard_host::server {
namespace {

namespace asio = boost::asio;
using testing::call;
using testing::exchange;
using testing::make_request;
using testing::memory_body;

constexpr std::string_view token = "0123456789abcdef0123456789abcdef";
constexpr std::string_view own_address = "127.0.0.1:8123";

std::string route(std::string_view word) {
  return "/" + std::string(token) + "/" + std::string(word);
}

// Each value of a field as the head on the wire carries it.
std::vector<std::string> on_the_wire(const response& answer, std::string_view name) {
  // Works on the serialised head, not on answer.headers, so it sees what the client would be sent.
  // An absent field gives an empty vector and a field sent twice gives two values, so callers
  // compare the whole vector.
  std::string head;
  write_response_head(answer, true, head);
  std::vector<std::string> values;
  // The line break ties a match to the start of a header line, so the name cannot match inside a
  // value or as the tail of a longer name. For Cache-Control the pattern is 2 + 13 + 2 = 17
  // characters, and the value starts 17 past the match.
  const std::string start = "\r\n" + std::string(name) + ": ";
  // Resumes one past the match. The break that ends this value also begins the next header line,
  // and skipping it would miss a repeat directly below.
  for (auto at = head.find(start); at != std::string::npos; at = head.find(start, at + 1)) {
    const auto value = at + start.size();
    values.push_back(head.substr(value, head.find("\r\n", value) - value));
  }
  return values;
}

using values = std::vector<std::string>;

// A service route's stand-in: answers 503 with the row's word, having read nothing of the body.
request_handler answering(std::string word) {
  return [word](const request&, request_body&) -> asio::awaitable<response> {
    response answer;
    answer.status = http::status::service_unavailable;
    answer.body = word;
    co_return answer;
  };
}

// The launcher's own table, its words, methods and conditions, with stand-ins for the service
// routes' handlers; the gate's own immediate handlers (health, ping) stay.
route_table routes() {
  // The inbox is never opened: its routes' handlers are replaced below.
  route_table table = launcher::make_service_routes(
      std::make_shared<messages::inbox_store>(std::filesystem::path("unused-inbox")));
  for (auto& row : table) {
    if (std::holds_alternative<request_handler>(row.handler)) {
      row.handler = answering(row.word);
    }
  }
  return table;
}

service_route& row_of(route_table& table, std::string_view word) {
  const auto row = std::find_if(table.begin(), table.end(),
                                [&](const service_route& r) { return r.word == word; });
  EXPECT_NE(row, table.end()) << word;
  return *row;
}

// ask builds a new gate for its one request, so requests in a test share nothing but the files in
// folder_.
class Gate : public ::testing::Test {
 protected:
  // The files must exist before make_gate, which catalogues the folder as it finds it. index.html
  // is 31 bytes long, and the range test relies on its being short.
  void SetUp() override {
    folder_.write("index.html", "<!doctype html><title>t</title>");
    folder_.write("engine/core.js", "export {};");
  }

  std::shared_ptr<const gate> make_gate(std::string_view address, route_table table = routes()) {
    auto catalogue = build_catalogue(folder_.path());
    EXPECT_TRUE(catalogue);
    return std::make_shared<const gate>(std::string(address), "/" + std::string(token) + "/",
                                        *catalogue, folder_.path(), std::move(table));
  }

  // The gate's answer to a request with the given "Name: value" header lines.
  response ask(http::verb method, std::string_view path, const std::vector<std::string>& headers,
               std::string_view host = own_address, route_table table = routes()) {
    const auto g = make_gate(own_address, std::move(table));
    memory_body body("{}");
    auto answer = call([g](const request& req, request_body& b) { return (*g)(req, b); },
                       make_request(method, path, host, headers), body);
    // The gate and its stand-ins never read a body: the routes do.
    EXPECT_EQ(body.reads(), 0);
    return answer;
  }

  testing::scratch_directory folder_;
};

TEST_F(Gate, RoutesEachRequestByPathMethodAndConditions) {
  using http::verb;
  const std::string origin = "Origin: http://" + std::string(own_address);
  const std::string localhost_origin = "Origin: http://localhost:8123";
  const std::string same = "Sec-Fetch-Site: same-origin";
  const std::string cross = "Sec-Fetch-Site: cross-site";
  const std::string upper = "Sec-Fetch-Site: Same-Origin";
  const struct {
    verb method;
    std::string path;
    std::vector<std::string> headers;
    unsigned status;
    std::string body;
  } cases[] = {
      {verb::get, route("health"), {}, 200, "Brindova desktop"},
      {verb::get, route("ping"), {same}, 204, ""},
      {verb::get, route("ping"), {cross}, 404, "404 page not found\n"},
      {verb::get, route("ping"), {upper}, 404, "404 page not found\n"},
      {verb::get, route("ping"), {}, 404, "404 page not found\n"},
      {verb::get, route("text"), {same}, 503, "text"},
      {verb::get, route("text"), {}, 404, "404 page not found\n"},
      {verb::post, route("text"), {same, origin}, 404, "404 page not found\n"},
      {verb::post, route("wechat-notifications"), {origin, same}, 503, "wechat-notifications"},
      {verb::post, route("wechat-notifications"), {origin}, 404, "404 page not found\n"},
      {verb::post, route("wechat-notifications"), {same}, 404, "404 page not found\n"},
      {verb::get, route("wechat-notifications"), {origin, same}, 404, "404 page not found\n"},
      {verb::post, route("local-friend-feed"), {origin, same}, 503, "local-friend-feed"},
      {verb::post, route("inbox-add"), {origin, same}, 503, "inbox-add"},
      {verb::post, route("inbox-list"), {origin}, 404, "404 page not found\n"},
      {verb::post, route("inbox-mark"), {same}, 404, "404 page not found\n"},
      {verb::get, route("inbox-watch-list"), {origin, same}, 404, "404 page not found\n"},
      {verb::post,
       route("local-friend-feed"),
       {localhost_origin, same},
       404,
       "404 page not found\n"},
      {verb::post, route("ocr"), {origin, cross}, 503, "ocr"},
      {verb::post, route("ocr"), {origin}, 503, "ocr"},
      {verb::post, route("ocr"), {same}, 404, "404 page not found\n"},
      {verb::post,
       route("ocr"),
       {"Origin: http://" + std::string(own_address) + "/"},
       404,
       "404 page not found\n"},
      {verb::post,
       route("ocr"),
       {"Origin: https://" + std::string(own_address)},
       404,
       "404 page not found\n"},
      {verb::get, route("ocr"), {origin}, 404, "404 page not found\n"},
      {verb::put, route("ocr"), {origin}, 404, "404 page not found\n"},
      {verb::post, route("ocr-local"), {origin, cross}, 503, "ocr-local"},
      {verb::post, route("ocr-local"), {origin}, 503, "ocr-local"},
      {verb::post, route("ocr-local"), {same}, 404, "404 page not found\n"},
      {verb::get, route("ocr-local"), {origin}, 404, "404 page not found\n"},
      {verb::post, route("ocr-local/"), {origin}, 404, "404 page not found\n"},
      {verb::get, "/ffffffffffffffffffffffffffffffff/health", {}, 404, "404 page not found\n"},
      {verb::get, route(""), {}, 404, "404 page not found\n"},
      {verb::get, route("health/"), {}, 404, "404 page not found\n"},
      {verb::get, route("Health"), {}, 404, "404 page not found\n"},
      {verb::get, "/" + std::string(token) + "health", {}, 404, "404 page not found\n"},
      {verb::get, "/index.html", {}, 200, "<!doctype html><title>t</title>"},
      {verb::head, "/index.html", {}, 404, "404 page not found\n"},
      {verb::post, "/index.html", {}, 404, "404 page not found\n"},
      {verb::get, "/./index.html", {}, 404, "404 page not found\n"},
      {verb::get, "//index.html", {}, 404, "404 page not found\n"},
      {verb::get, "/index.html/", {}, 404, "404 page not found\n"},
      {verb::get, "/engine/core.js", {}, 200, "export {};"},
      {verb::get, "/style.css", {}, 404, "404 page not found\n"},
      {verb::get, "/nothing", {}, 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    std::string trace = std::string(http::to_string(c.method)) + " " + c.path;
    for (const auto& header : c.headers) trace += " | " + header;
    SCOPED_TRACE(trace);
    const auto answer = ask(c.method, c.path, c.headers);
    EXPECT_EQ(static_cast<unsigned>(answer.status), c.status);
    if (answer.file) {
      ASSERT_EQ(answer.segments.size(), 1u);
      EXPECT_EQ(answer.body_size(), c.body.size());
    } else {
      EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(on_the_wire(answer, "Cache-Control"), values{"no-store"});
    EXPECT_EQ(on_the_wire(answer, "X-Content-Type-Options"), values{"nosniff"});
  }
}

TEST_F(Gate, RefusesAnyHostButItsOwnAddress) {
  // The health row has no header conditions and the path and method are right, so the host alone
  // causes the 404. The near misses include a missing port, another loopback address and a
  // trailing dot.
  for (const std::string_view wrong : {"localhost:8123", "127.0.0.1", "127.0.0.2:8123",
                                       "evil.example:8123", "127.0.0.1:8123.", ""}) {
    SCOPED_TRACE(wrong);
    const auto answer = ask(http::verb::get, route("health"), {}, wrong);
    EXPECT_EQ(answer.status, http::status::not_found);
    EXPECT_EQ(answer.body, "404 page not found\n");
    EXPECT_EQ(answer.headers[http::field::content_type], "text/plain; charset=utf-8");
  }
}

TEST_F(Gate, ContentServingErrorsKeepNosniffButDropCacheControl) {
  // index.html has 31 bytes, so a range that starts at byte 500 selects nothing and the answer is
  // 416.
  const auto answer = ask(http::verb::get, "/index.html", {"Range: bytes=500-600"});
  EXPECT_EQ(answer.status, http::status::range_not_satisfiable);
  // An empty vector means the header is absent. The gate's own 404 and 500 do carry Cache-Control,
  // so an error from serving a file is the exception.
  EXPECT_EQ(on_the_wire(answer, "Cache-Control"), values{});
  EXPECT_EQ(on_the_wire(answer, "X-Content-Type-Options"), values{"nosniff"});
  EXPECT_EQ(on_the_wire(answer, "Last-Modified"), values{});
}

TEST_F(Gate, ARowWithoutAHandlerIsNotFound) {
  auto table = routes();
  row_of(table, "text").handler = request_handler();
  const auto answer =
      ask(http::verb::get, route("text"), {"Sec-Fetch-Site: same-origin"}, own_address, table);
  EXPECT_EQ(answer.status, http::status::not_found);
  EXPECT_EQ(answer.body, "404 page not found\n");
}

TEST_F(Gate, ARouteThatThrowsAnswersFiveHundredWithTheHeadersEveryAnswerCarries) {
  auto table = routes();
  row_of(table, "text").handler = [](const request&, request_body&) -> asio::awaitable<response> {
    throw std::runtime_error("unexpected");
    co_return response{};
  };
  const auto answer =
      ask(http::verb::get, route("text"), {"Sec-Fetch-Site: same-origin"}, own_address, table);
  EXPECT_EQ(answer.status, http::status::internal_server_error);
  EXPECT_EQ(answer.body, "500 Internal Server Error\n");
  EXPECT_EQ(answer.headers[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(on_the_wire(answer, "Cache-Control"), values{"no-store"});
  EXPECT_EQ(on_the_wire(answer, "X-Content-Type-Options"), values{"nosniff"});
}

// The gate behind a real server: what the connection adds, and the Host it derives.
class GateOverSockets : public Gate {
 protected:
  // The order matters. Port 0 lets the system choose a free port, so the address is known only
  // after listen; the gate needs that address for its host and Origin checks, and the handler
  // given to start calls the gate.
  void SetUp() override {
    Gate::SetUp();
    ASSERT_TRUE(server_.listen("127.0.0.1", 0));
    gate_ = make_gate(server_.address_text());
    // The handler holds its own reference to the gate. Members are destroyed in reverse order,
    // gate_ before server_, so without it the server could hold a handler whose gate is gone.
    server_.start([g = gate_](const request& req, request_body& body) { return (*g)(req, body); });
  }

  std::string host() const { return server_.address_text(); }

  http_server server_;
  std::shared_ptr<const gate> gate_;
};

TEST_F(GateOverSockets, ServesRoutesAndFilesWithTheHeadersEveryAnswerCarries) {
  // The %2F in the third request reaches the gate as a slash, since the server decodes the path
  // first, and the gate then finds engine/core.js.
  const struct {
    std::string request;
    unsigned status;
    std::string body;
  } cases[] = {
      {"GET " + route("health") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 200,
       "Brindova desktop"},
      {"POST " + route("ocr") + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
           "\r\nContent-Length: 2\r\n\r\n{}",
       503, "ocr"},
      {"GET /engine%2Fcore.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 200, "export {};"},
      {"GET /nothing HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto answer = exchange(server_.port(), c.request);
    EXPECT_EQ(answer.result_int(), c.status);
    EXPECT_EQ(answer.body(), c.body);
    EXPECT_EQ(answer["Cache-Control"], "no-store");
    EXPECT_EQ(answer["X-Content-Type-Options"], "nosniff");
  }
}

TEST_F(GateOverSockets, HealthAnswerIsSniffedAsPlainText) {
  const auto answer = exchange(
      server_.port(), "GET " + route("health") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_EQ(answer["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(answer["Content-Length"], "16");
}

TEST_F(GateOverSockets, AnAbsoluteTargetNamesTheHostTheGateChecks) {
  // The two requests mirror each other: the first has the right Host header and a foreign host in
  // its target, the second the reverse. The target's host wins, so only the second is served.
  const auto absolute = exchange(server_.port(), "GET http://evil.example" + route("health") +
                                                     " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_EQ(absolute.result_int(), 404u);
  const auto own = exchange(server_.port(), "GET http://" + host() + route("health") +
                                                " HTTP/1.1\r\nHost: elsewhere\r\n\r\n");
  EXPECT_EQ(own.result_int(), 200u);
}

// A request the gate refuses is answered without its body: the page that waits to be invited
// to send it is told the answer instead, and is never invited.
TEST_F(GateOverSockets, ARefusedRequestThatExpectsContinueGetsNoInterimAnswer) {
  testing::server_connection connection(server_.port());
  // The Origin is right but Sec-Fetch-Site is missing, so the gate refuses before the route's
  // handler could read. The 100000 declared bytes are not sent.
  connection.send("POST " + route("wechat-notifications") + " HTTP/1.1\r\nHost: " + host() +
                  "\r\nOrigin: http://" + host() +
                  "\r\nExpect: 100-continue\r\nContent-Length: 100000\r\n\r\n");
  const auto answer = connection.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 404u);
  EXPECT_EQ(answer->body(), "404 page not found\n");
  // Its body never came, so the connection cannot carry another request.
  EXPECT_EQ((*answer)["Connection"], "close");
  EXPECT_TRUE(connection.closed_by_server());
}

}  // namespace
}  // namespace clipboard_host::server
