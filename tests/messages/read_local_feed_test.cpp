// The feed route against a stand-in feed service run as a child process, mostly through a real
// loopback server: selection, record shape, batch limit, and every way the feed call can fail.
// The checks of the page's request are called in memory.
#include "clipboard-host/messages/read_local_feed.hpp"

#include "clipboard-host/server/http_server.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"
#include "tests/support/standin_process.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/system/errc.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clipboard_host::messages {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::records_of;
using testing::scratch_directory;
using testing::server_connection;
using testing::standin_directory;
using testing::standin_process;

// 2024-06-01T00:00:00Z.
constexpr std::int64_t base_ms = 1717200000000;
// base_ms and base_time must name the same instant. good_item() is received at base_time and
// request_body() asks since base_ms, so the baseline item lies exactly on the lower bound and must
// still be returned, with created equal to base_ms.
constexpr std::string_view base_time = "2024-06-01T00:00:00Z";
constexpr std::string_view waiting = "等待自动解析";

// An item that passes every test for request().
json::object good_item() {
  // chat_wxid and sender_wxid are equal because the route drops items where they differ. The
  // expected record id joins that value and raw_msg_id with a dot, giving "wxid_ab.42".
  return {
      {"status", "failed"},       {"fail_reason", waiting},   {"orders", nullptr},
      {"entry_id", nullptr},      {"raw_msg_id", 42},         {"member_id", 7},
      {"member_name", "张伟"},    {"raw_text", "两箱苹果"},   {"chat_wxid", "wxid_ab"},
      {"sender_wxid", "wxid_ab"}, {"received_at", base_time}, {"is_upstream", false},
  };
}

// The item is taken by value, so the caller's object stays unchanged and calls can be nested to
// alter two fields. An existing key is replaced and a missing one is added.
json::object with(json::object item, std::string_view key, json::value value) {
  item[key] = std::move(value);
  return item;
}

// Leaves the key out altogether, which is a different input from a key holding null; the tests of
// entry_id and received_at cover both.
json::object without(json::object item, std::string_view key) {
  item.erase(key);
  return item;
}

std::string feed_of(std::vector<json::object> items) {
  json::array data;
  for (auto& item : items) data.emplace_back(std::move(item));
  return json::serialize(json::object{{"data", std::move(data)}});
}

// The page's body: since base_ms, watching 张伟 directly and 王芳 as a group.
std::string request_body(std::int64_t since = base_ms) {
  // 王芳 is watched only as a group, so an item with that member name shows that a matching name is
  // not enough when the kind differs. The since value is a bound in milliseconds.
  return json::serialize(json::object{
      {"since", since},
      {"monitors", json::array{json::object{{"name", "张伟"}, {"kind", "direct"}},
                               json::object{{"name", "王芳"}, {"kind", "group"}}}},
  });
}

// A missing key and a value that is not a string both give "(absent)", so a failed expectation
// prints something readable and an empty string stays distinct from no value.
std::string text_of(const json::object& record, std::string_view key) {
  const auto* value = record.if_contains(key);
  const auto* text = value != nullptr ? value->if_string() : nullptr;
  return text != nullptr ? std::string(*text) : std::string("(absent)");
}

// One shape for answers that came over loopback and answers from a call in memory, so
// expect_refusal() can check either kind.
struct answer {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

// The batch that the route writes for records given as JSON text.
std::string batch(std::string_view records) {
  // The comparison is byte for byte: "messages" comes before "status", and the body ends with a
  // newline. An empty argument gives the batch with no messages.
  return R"({"messages":[)" + std::string(records) + R"(],"status":"ok"})" + "\n";
}

// The text is spliced in without escaping, so a caller whose text needs JSON escapes must pass it
// already escaped. The account value is fixed here and comes from neither the feed item nor the
// page's request.
std::string record_for(std::int64_t created, std::string_view text = "两箱苹果",
                       std::string_view id = "wxid_ab.42") {
  return R"({"account":"vorlinn-7","conversation":"张伟","sender":"张伟","id":")" +
         std::string(id) + R"(","kind":"direct","text":")" + std::string(text) + R"(","created":)" +
         std::to_string(created) + "}";
}

// A server whose handler is the feed route pointed at the stand-in: the request path names
// the stand-in's path, so one stand-in can serve a whole table of feeds.
class ReadLocalFeed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.listen("127.0.0.1", 0)); }

  // Starts the stand-in with a scenario, then the server. The call's limit is generous unless a
  // test is about the limit: the stand-in answers slowly on a busy machine.
  void serve(const json::value& scenario,
             std::chrono::milliseconds timeout = testing::event_limit) {
    auto process = standin_process::start(
        standin_directory() / "http_standin.py",
        {"--scenario", json::serialize(scenario), "--record", record_file()});
    ASSERT_TRUE(process) << process.error().message();
    standin_.emplace(std::move(*process));
    serve_at("http://127.0.0.1:" + std::to_string(standin_->port()), timeout);
  }

  // Starts the server against a feed service at `origin` (which may be down).
  void serve_at(std::string origin, std::chrono::milliseconds timeout = testing::event_limit) {
    // The origin is captured by value because the handler runs after this function has returned. A
    // new route object is built for each request, since the request's path is appended to the
    // origin: a POST to "/case3" reads the feed at "/case3".
    server_.start([origin = std::move(origin), timeout](
                      const server::request& req,
                      server::request_body& body) -> asio::awaitable<server::response> {
      const readLocalFeed feed(origin + req.path, timeout);
      co_return co_await feed(req, body);
    });
  }

  // Serves each feed text at "/<name>".
  void serve_feeds(const std::vector<std::pair<std::string, std::string>>& feeds) {
    // The leading slash is added here, so names are given without it: "api/feed/list" is served at
    // "/api/feed/list".
    json::object routes;
    for (const auto& [name, body] : feeds) routes["/" + name] = json::object{{"body", body}};
    serve(json::object{{"routes", std::move(routes)}});
  }

  // Content-Length is counted in bytes, which std::string's size gives, so a body with Chinese
  // names in UTF-8 is framed correctly.
  std::string raw_request(std::string_view path, std::string_view body) const {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + server_.address_text() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
  }

  answer post(std::string_view path, std::string_view body = request_body()) {
    const auto reply = testing::exchange(server_.port(), raw_request(path, body));
    return {reply.result_int(), std::string(reply[boost::beast::http::field::content_type]),
            reply.body()};
  }

  // The route's answer to the page's POST of `body`, called in memory, against the stand-in's
  // `path`; `hung_up` when the page has gone before the route calls the feed.
  answer call_route(std::string_view path, std::string body, bool hung_up = false,
                    std::chrono::milliseconds timeout = testing::event_limit) {
    const readLocalFeed feed(
        "http://127.0.0.1:" + std::to_string(standin_->port()) + std::string(path), timeout);
    testing::memory_body stream(std::move(body));
    // Hanging up comes before the call, so the route meets a page that is already gone when it
    // starts.
    if (hung_up) stream.hang_up();
    const auto got = testing::call(
        [&feed](const server::request& req, server::request_body& body) { return feed(req, body); },
        testing::make_request(boost::beast::http::verb::post, "/token/local-friend-feed",
                              server_.address_text(), {"Content-Type: application/json"}),
        stream);
    return {static_cast<unsigned>(got.status),
            std::string(got.headers[boost::beast::http::field::content_type]), got.body};
  }

  std::string record_file() const { return (scratch_.path() / "feed.jsonl").string(); }
  std::vector<json::object> feed_requests() const {
    return records_of(testing::read_records(record_file()), "request");
  }

  scratch_directory scratch_;
  std::optional<standin_process> standin_;
  server::http_server server_;
};

void expect_refusal(const answer& got, unsigned status, std::string_view text) {
  EXPECT_EQ(got.status, status);
  EXPECT_EQ(got.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(got.body, std::string(text) + "\n");
}

TEST_F(ReadLocalFeed, AnswersAQualifyingItemAsAMessageRecord) {
  serve_feeds({{"api/feed/list", feed_of({good_item()})}});

  const auto got = post("/api/feed/list");

  EXPECT_EQ(got.status, 200u);
  EXPECT_EQ(got.content_type, "application/json");
  EXPECT_EQ(got.body, batch(record_for(base_ms)));
  const auto requests = feed_requests();
  // One POST from the page causes exactly one call to the feed. The empty body below is a real
  // check, because text_of() would give "(absent)" if the record had no such field.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(text_of(requests[0], "method"), "GET");
  EXPECT_EQ(text_of(requests[0], "path"), "/api/feed/list");
  EXPECT_EQ(text_of(requests[0], "body"), "");
}

TEST_F(ReadLocalFeed, WritesTextWithTheWritersEscapes) {
  serve_feeds({{"escapes", feed_of({with(good_item(), "raw_text", " <b>&\"\u2028 ")})}});
  EXPECT_EQ(post("/escapes").body, batch(record_for(base_ms, R"( \u003cb\u003e\u0026\"\u2028 )")));
}

TEST_F(ReadLocalFeed, EmptyDataIsAnEmptyBatchAndMissingDataAnInvalidFeed) {
  // Only a real array counts as data: an empty one is a valid feed with nothing in it, while an
  // absent or null one is an error. "DATA" is accepted in capitals, and the number under the
  // nested "data" is ignored because it lies inside an unknown key.
  serve_feeds({{"empty", R"({"data":[]})"},
               {"upper", R"({"DATA":[],"extra":{"data":1}})"},
               {"absent", R"({"items":[]})"},
               {"null", R"({"data":null})"}});
  EXPECT_EQ(post("/empty").body, batch(""));
  EXPECT_EQ(post("/upper").body, batch(""));
  expect_refusal(post("/absent"), 502, "invalid feed");
  expect_refusal(post("/null"), 502, "invalid feed");
}

TEST_F(ReadLocalFeed, EachOfTheTenTestsDropsAnItem) {
  const json::object good = good_item();
  // The digit in a label names the test being tried, and the other fields are kept passing so that
  // no other test explains the drop. For "8 group chat" both wxid fields change together, or test
  // 7 would drop the item first. In zone +08:00, 08:00:00 is exactly base_ms and is kept;
  // 07:59:59.999 is one millisecond earlier and is dropped.
  const struct {
    const char* rule;
    json::object item;
    bool kept;
  } cases[] = {
      {"baseline", good, true},
      {"1 status", with(good, "status", "parsed"), false},
      {"1 reason", with(good, "fail_reason", "格式错误"), false},
      {"2 orders empty", with(good, "orders", json::array{}), true},
      {"2 orders given", with(good, "orders", json::array{json::object{{"sku", "A"}}}), false},
      {"3 entry set", with(good, "entry_id", "E000001"), false},
      {"4 at since", with(good, "received_at", "2024-06-01T08:00:00+08:00"), true},
      {"4 before since", with(good, "received_at", "2024-06-01T07:59:59.999+08:00"), false},
      {"5 unknown name", with(good, "member_name", "李娜"), false},
      {"5 group name", with(good, "member_name", "王芳"), false},
      {"5 name untrimmed", with(good, "member_name", "张伟 "), false},
      {"6 upstream", with(good, "is_upstream", true), false},
      {"7 chat empty", with(with(good, "chat_wxid", ""), "sender_wxid", ""), false},
      {"7 chat differs", with(good, "sender_wxid", "wxid_other"), false},
      {"8 group chat", with(with(good, "chat_wxid", "1@chatroom"), "sender_wxid", "1@chatroom"),
       false},
      {"9 message id", with(good, "raw_msg_id", 0), false},
      {"9 member id", with(good, "member_id", -3), false},
      {"10 blank text", with(good, "raw_text", " \t\n\u3000\u00a0"), false},
      {"10 zero width space is text", with(good, "raw_text", "\u200b"), true},
  };
  std::vector<std::pair<std::string, std::string>> feeds;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    feeds.emplace_back("case" + std::to_string(i), feed_of({cases[i].item}));
  }
  serve_feeds(feeds);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].rule);
    const auto got = post("/case" + std::to_string(i));
    EXPECT_EQ(got.status, 200u);
    // The expected text is taken from the item because the zero width space case is kept with its
    // own text. A dropped item is no error: the answer is still 200, with an empty batch.
    const std::string text = text_of(cases[i].item, "raw_text");
    EXPECT_EQ(got.body, batch(cases[i].kept ? record_for(base_ms, text) : ""));
  }
}

TEST_F(ReadLocalFeed, JudgesEntryIdByItsRawText) {
  // Only an absent key, null, an empty string and the bare digit 0 count as no entry. Spellings
  // that equal zero as numbers, such as 0.0, -0 and 0e0, drop the item, so a comparison of parsed
  // numbers would not pass.
  const struct {
    const char* entry;  // raw JSON text; empty for an absent key
    bool kept;
  } cases[] = {
      {"", true},     {"null", true},   {R"("")", true},   {"0", true},
      {"0.0", false}, {"5", false},     {R"("0")", false}, {"-0", false},
      {"0e0", false}, {"false", false}, {"[]", false},     {"{}", false},
  };
  std::vector<std::pair<std::string, std::string>> feeds;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Spliced as text, since a JSON value cannot keep the spelling of 0.0 or -0.
    std::string item = json::serialize(without(good_item(), "entry_id"));
    // Position 1 is just after the opening brace, and the trailing comma joins the new key to
    // those that follow. The original null entry_id was removed above, so the key appears once.
    if (*cases[i].entry != '\0')
      item.insert(1, R"("entry_id":)" + std::string(cases[i].entry) + ",");
    feeds.emplace_back("entry" + std::to_string(i), R"({"data":[)" + item + "]}");
  }
  serve_feeds(feeds);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].entry);
    EXPECT_EQ(post("/entry" + std::to_string(i)).body,
              batch(cases[i].kept ? record_for(base_ms) : ""));
  }
}

TEST_F(ReadLocalFeed, SortsByReceivedTimeKeepingTheFeedsOrderForEqualTimes) {
  // The id doubles as the item's place in the feed, so the ids in the expected batch show the
  // order directly.
  const auto item = [](int id, const char* at) {
    return with(with(good_item(), "raw_msg_id", id), "received_at", at);
  };
  serve_feeds({{"order", feed_of({
                             item(1, "2024-06-01T00:00:02Z"),
                             item(2, "2024-06-01T00:00:01Z"),
                             // The same instant as 2, written in another zone.
                             item(3, "2024-06-01T08:00:01+08:00"),
                             with(item(4, "2024-06-01T00:00:01Z"), "status", "parsed"),
                             item(5, "2024-06-01T00:00:00.5Z"),
                         })}});
  // The feed order 1, 2, 3, 4, 5 becomes 5, 2, 3, 1. Item 5 comes first at half a second, 2 and 3
  // share one instant and keep their feed order, 1 is last at two seconds, and 4 is dropped for
  // its status.
  EXPECT_EQ(post("/order").body, batch(record_for(base_ms + 500, "两箱苹果", "wxid_ab.5") + "," +
                                       record_for(base_ms + 1000, "两箱苹果", "wxid_ab.2") + "," +
                                       record_for(base_ms + 1000, "两箱苹果", "wxid_ab.3") + "," +
                                       record_for(base_ms + 2000, "两箱苹果", "wxid_ab.1")));
}

TEST_F(ReadLocalFeed, AnswersAHundredRecordsButRefusesAHundredAndOne) {
  // The copy is made before the failing item is added to the first list. Both feeds therefore hold
  // 101 items, but only the second has 101 that qualify, which shows that the limit applies after
  // the tests.
  std::vector<json::object> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(with(good_item(), "raw_msg_id", i));
  auto hundred_and_one = hundred;
  hundred_and_one.push_back(with(good_item(), "raw_msg_id", 101));
  // Items that fail a test do not count.
  hundred.push_back(with(good_item(), "is_upstream", true));
  serve_feeds({{"hundred", feed_of(hundred)}, {"more", feed_of(hundred_and_one)}});

  const auto got = post("/hundred");
  EXPECT_EQ(got.status, 200u);
  json::error_code ec;
  const json::value body = json::parse(got.body, ec);
  ASSERT_FALSE(ec);
  const auto* object = body.if_object();
  ASSERT_NE(object, nullptr);
  const auto* found = object->if_contains("messages");
  const auto* messages = found != nullptr ? found->if_array() : nullptr;
  ASSERT_NE(messages, nullptr);
  EXPECT_EQ(messages->size(), 100u);
  // One record too many refuses the whole batch; the answer is not shortened to the first hundred.
  expect_refusal(post("/more"), 409, "feed exceeds batch limit");
}

TEST_F(ReadLocalFeed, AnUntilBoundReadsABacklogInWindowsThatEachFitTheBatch) {
  // 150 waiting messages, one a second from base_time on.
  std::vector<json::object> backlog;
  for (int i = 0; i < 150; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "2024-06-01T00:%02d:%02dZ", i / 60, i % 60);
    backlog.push_back(with(with(good_item(), "raw_msg_id", i + 1), "received_at", at));
  }
  serve_feeds({{"backlog", feed_of(backlog)}});
  const auto window = [](std::int64_t since, std::optional<std::int64_t> until) {
    json::object body = json::parse(request_body(since)).as_object();
    if (until) body["until"] = *until;
    return json::serialize(body);
  };
  const auto created_of = [](const answer& got) {
    std::vector<std::int64_t> created;
    const json::value batch = json::parse(got.body);
    for (const auto& m : batch.at("messages").as_array()) {
      created.push_back(m.at("created").as_int64());
    }
    return created;
  };

  // Without it, as before: more than one batch qualifies.
  expect_refusal(post("/backlog", window(base_ms, std::nullopt)), 409, "feed exceeds batch limit");
  // The oldest hundred: the bound itself is outside the window.
  const auto first = post("/backlog", window(base_ms, base_ms + 100'000));
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto oldest = created_of(first);
  ASSERT_EQ(oldest.size(), 100u);
  EXPECT_EQ(oldest.front(), base_ms);
  EXPECT_EQ(oldest.back(), base_ms + 99'000);
  // The rest, from the bound on.
  const auto next = post("/backlog", window(base_ms + 100'000, std::nullopt));
  ASSERT_EQ(next.status, 200u) << next.body;
  const auto rest = created_of(next);
  ASSERT_EQ(rest.size(), 50u);
  EXPECT_EQ(rest.front(), base_ms + 100'000);
  // A bound at or before "since" leaves nothing.
  EXPECT_EQ(post("/backlog", window(base_ms + 5000, base_ms + 5000)).body, batch(""));
}

TEST_F(ReadLocalFeed, AWronglyTypedValueAnywhereMakesTheFeedInvalid) {
  // The bad value sits in an item that would fail the tests anyway, after a good one.
  const json::object loser = with(good_item(), "status", "parsed");
  // One bad value refuses the whole feed with 502, rather than dropping only its item.
  // 9223372036854775808 is one more than the largest signed 64-bit integer. The "unfinished" body
  // arrives complete over HTTP, but its array and object are never closed.
  const struct {
    const char* what;
    std::string feed;
  } cases[] = {
      {"raw_msg_id as text", feed_of({good_item(), with(loser, "raw_msg_id", "42")})},
      {"member_id with fraction", feed_of({good_item(), with(loser, "member_id", 7.5)})},
      {"member_id beyond 64 bits", R"({"data":[{"member_id":9223372036854775808}]})"},
      {"orders as object", feed_of({good_item(), with(loser, "orders", json::object{})})},
      {"is_upstream as text", feed_of({good_item(), with(loser, "is_upstream", "false")})},
      {"received_at not RFC 3339",
       feed_of({good_item(), with(loser, "received_at", "2024-06-01")})},
      {"received_at as number", feed_of({good_item(), with(loser, "received_at", 1717200000)})},
      {"status as number", feed_of({good_item(), with(loser, "status", 1)})},
      {"item as text", R"({"data":[)" + json::serialize(good_item()) + R"(,"item"]})"},
      {"data as object", R"({"data":{}})"},
      {"answer as list", R"([{"data":[]}])"},
      {"not JSON", "<html>busy</html>"},
      {"unfinished", R"({"data":[)" + json::serialize(good_item())},
  };
  std::vector<std::pair<std::string, std::string>> feeds;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    feeds.emplace_back("bad" + std::to_string(i), cases[i].feed);
  }
  serve_feeds(feeds);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    expect_refusal(post("/bad" + std::to_string(i)), 502, "invalid feed");
  }
}

TEST_F(ReadLocalFeed, AnItemWithoutReceivedTimeIsNeverReturned) {
  // An absent or null received_at does not make the feed invalid, unlike a value of the wrong
  // type; the item is just left out. The request asks since 1, the lowest value the route accepts,
  // so even the widest request returns only the item with id 3.
  serve_feeds({{"times", feed_of({without(good_item(), "received_at"),
                                  with(with(good_item(), "received_at", nullptr), "raw_msg_id", 2),
                                  with(good_item(), "raw_msg_id", 3)})}});
  EXPECT_EQ(post("/times", request_body(1)).body,
            batch(record_for(base_ms, "两箱苹果", "wxid_ab.3")));
}

TEST_F(ReadLocalFeed, StatusOtherThan200IsAnInvalidFeedAndRedirectsAreNotFollowed) {
  serve(json::object{
      {"routes",
       json::object{
           {"/error", json::object{{"status", 500}, {"body", feed_of({good_item()})}}},
           {"/moved", json::object{{"mode", "redirect"}, {"location", "/list"}}},
           {"/list", json::object{{"body", feed_of({good_item()})}}},
       }},
  });
  // The 500 answer carries a good feed, so only its status can be the cause of the refusal.
  // "/moved" points at "/list", which is also good: following the redirect would give 200 and a
  // third recorded request.
  expect_refusal(post("/error"), 502, "invalid feed");
  expect_refusal(post("/moved"), 502, "invalid feed");
  const auto requests = feed_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(text_of(requests[1], "path"), "/moved");
}

TEST_F(ReadLocalFeed, ABodyCutShortOrStalledIsAnInvalidFeed) {
  // Both faults come after the headers, so the service was reached and the answer is 502. A stall
  // before the headers is reported as 503 instead, as the next test shows.
  std::vector<json::object> items(20, good_item());
  const std::string feed = feed_of(items);
  serve(json::object{{"routes",
                      json::object{
                          {"/cut", json::object{{"mode", "cut_body"}, {"body", feed}}},
                          {"/stall", json::object{{"mode", "stall_mid_body"}, {"body", feed}}},
                      }}},
        // The stall ends only at the call's limit, which must leave the stand-in time to send
        // its headers however busy the machine is, and end before this test stops waiting for
        // the answer: the stalled call waits that limit out.
        testing::event_limit / 2);
  expect_refusal(post("/cut"), 502, "invalid feed");
  expect_refusal(post("/stall"), 502, "invalid feed");
}

TEST_F(ReadLocalFeed, AServiceThatStallsBeforeItsHeadersIsOfflineAfterThreeSeconds) {
  serve(json::object{{"mode", "stall_before_headers"}}, feed_call_timeout);
  const auto started = std::chrono::steady_clock::now();
  expect_refusal(post("/list"), 503, "backend offline");
  EXPECT_GE(std::chrono::steady_clock::now() - started, feed_call_timeout - 100ms);
}

TEST_F(ReadLocalFeed, AServiceThatIsNotRunningIsOffline) {
  // A port that was just free: bound by the system's choice, then released.
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto port = probe.local_endpoint().port();
  probe.close();
  serve_at("http://127.0.0.1:" + std::to_string(port));
  expect_refusal(post("/api/feed/list"), 503, "backend offline");
}

TEST_F(ReadLocalFeed, DroppingTheRequestClosesTheFeedCall) {
  // A long call limit, so that only the page's drop can end the call early.
  serve(json::object{{"mode", "stall_before_headers"}}, 60s);
  {
    server_connection page(server_.port());
    page.send(raw_request("/list", request_body()));
    const auto seen = testing::wait_for_records(
        record_file(), [](const auto& records) { return !records_of(records, "request").empty(); });
    ASSERT_EQ(records_of(seen, "request").size(), 1u);
    page.close();
  }
  const auto records = testing::wait_for_records(
      record_file(), [](const auto& records) { return !records_of(records, "close").empty(); });
  EXPECT_EQ(records_of(records, "close").size(), 1u);
}

TEST_F(ReadLocalFeed, APageThatHungUpIsAnsweredOfflineWithoutWaitingForTheFeed) {
  // Called in memory because a page that has closed its connection could not read the answer over
  // loopback.
  serve(json::object{{"mode", "stall_before_headers"}});
  // A call limit far beyond the suite's own time-out: only the page's going can end the call.
  // The call may be cancelled before it has connected, or once it waits for the headers.
  expect_refusal(call_route("/list", request_body(), true, 600s), 503, "backend offline");
}

TEST_F(ReadLocalFeed, RefusesInvalidRequestsWithoutCallingTheFeed) {
  std::string monitors_101 = R"({"since":1,"monitors":[)";
  std::string monitors_100 = monitors_101;
  for (int i = 0; i < 101; ++i) {
    const std::string monitor = R"({"name":"n)" + std::to_string(i) + R"(","kind":"direct"})";
    monitors_101 += (i > 0 ? "," : "") + monitor;
    if (i < 100) monitors_100 += (i > 0 ? "," : "") + monitor;
  }
  monitors_101 += "]}";
  monitors_100 += "]}";
  std::string open_value = R"({"since":1,"monitors":[],"pad":")" + std::string(70000, 'x');

  const struct {
    const char* what;
    std::string body;
    unsigned status;
  } cases[] = {
      {"since 0", R"({"since":0,"monitors":[]})", 400},
      {"since missing", R"({"monitors":[]})", 400},
      {"since as text", R"({"since":"1","monitors":[]})", 400},
      {"since with fraction", R"({"since":1.0,"monitors":[]})", 400},
      {"monitors as object", R"({"since":1,"monitors":{}})", 400},
      {"name as number", R"({"since":1,"monitors":[{"name":5,"kind":"direct"}]})", 400},
      {"until 0", R"({"since":1,"until":0,"monitors":[]})", 400},
      {"until as text", R"({"since":1,"until":"5","monitors":[]})", 400},
      {"until with fraction", R"({"since":1,"until":5.5,"monitors":[]})", 400},
      {"until null", R"({"since":1,"until":null,"monitors":[]})", 200},
      {"until 1", R"({"since":1,"UNTIL":1,"monitors":[]})", 200},
      {"101 monitors", monitors_101, 400},
      {"not JSON", "since=1", 400},
      {"empty body", "", 400},
      {"value still open at the limit", open_value, 400},
      {"100 monitors", monitors_100, 200},
      {"no monitors, keys in any case", R"({"SINCE":1,"Monitors":[]})", 200},
      {"junk after the value", R"({"since":1,"monitors":[]} trailing junk)", 200},
  };
  serve_feeds({{"list", R"({"data":[]})"}});

  int accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = call_route("/list", c.body);
    if (c.status == 200) {
      ++accepted;
      EXPECT_EQ(got.status, 200u);
      EXPECT_EQ(got.body, batch(""));
    } else {
      expect_refusal(got, c.status, "invalid request");
    }
  }
  EXPECT_EQ(feed_requests().size(), static_cast<std::size_t>(accepted));
}

// No part of the route reports another error today; one that appears must not pass for an
// invalid feed.
TEST(ReadLocalFeedRefusals, AnswerAnUnforeseenErrorWithTheServersOwnError) {
  const auto answer = readLocalFeed::refusals().answer(
      boost::system::errc::make_error_code(boost::system::errc::state_not_recoverable));
  EXPECT_EQ(answer.status, boost::beast::http::status::internal_server_error);
  EXPECT_EQ(answer.body, "500 Internal Server Error\n");
}

}  // namespace
}  // namespace clipboard_host::messages
