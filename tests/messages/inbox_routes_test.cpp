// The inbox routes through the gate and the launcher's own route table, on a real store in a
// scratch data folder: their conditions, their refusals (nothing written unless the answer is
// 200), the answers' shape, and a store that cannot be used.
#include "clipboard-host/launcher/service_routes.hpp"
#include "clipboard-host/messages/add_inbox_messages.hpp"
#include "clipboard-host/messages/add_watch_entry.hpp"
#include "clipboard-host/messages/inbox_errc.hpp"
#include "clipboard-host/messages/inbox_events.hpp"
#include "clipboard-host/messages/inbox_store.hpp"
#include "clipboard-host/messages/list_inbox_messages.hpp"
#include "clipboard-host/messages/mark_inbox_message.hpp"
#include "clipboard-host/messages/read_watch_list.hpp"
#include "clipboard-host/messages/remove_watch_entry.hpp"
#include "clipboard-host/server/catalogue.hpp"
#include "clipboard-host/server/gate.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/scratch_directory.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <gtest/gtest.h>
#include <boost/system/errc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace clipboard_host::messages {
namespace {

namespace http = server::http;
namespace json = boost::json;
using testing::scratch_directory;

constexpr std::string_view token = "0123456789abcdef0123456789abcdef";
constexpr std::string_view address = "127.0.0.1:8123";
const std::string origin = "Origin: http://" + std::string(address);
const std::string same_origin = "Sec-Fetch-Site: same-origin";

std::string route(std::string_view word) {
  return "/" + std::string(token) + "/" + std::string(word);
}

std::string record_json(std::string_view id, std::int64_t created) {
  return R"({"account":"vorlinn-7","conversation":"张伟","sender":"张伟","id":")" +
         std::string(id) + R"(","kind":"direct","text":"两箱苹果","created":)" +
         std::to_string(created) + "}";
}

std::string add_body(const std::vector<std::string>& records, std::string_view source = "feed") {
  std::string body = R"({"source":")" + std::string(source) + R"(","messages":[)";
  for (std::size_t i = 0; i < records.size(); ++i) body += (i > 0 ? "," : "") + records[i];
  return body + "]}";
}

struct answer {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

class InboxRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    web_.write("index.html", "<!doctype html><title>t</title>");
    use_store(data_.path());
  }

  void use_store(const std::filesystem::path& folder) {
    auto catalogue = server::build_catalogue(web_.path());
    ASSERT_TRUE(catalogue);
    gate_ = std::make_shared<const server::gate>(
        std::string(address), "/" + std::string(token) + "/", *catalogue, web_.path(),
        launcher::make_service_routes(std::make_shared<inbox_store>(folder)));
  }

  answer ask(std::string_view word, std::string body,
             const std::vector<std::string>& headers = {origin, same_origin},
             http::verb method = http::verb::post) {
    testing::memory_body stream(std::move(body));
    const auto g = gate_;
    const auto got = testing::call(
        [g](const server::request& req, server::request_body& b) { return (*g)(req, b); },
        testing::make_request(method, route(word), address, headers), stream);
    return {static_cast<unsigned>(got.status), std::string(got.headers[http::field::content_type]),
            got.body};
  }

  json::value ok(std::string_view word, std::string body) {
    const auto got = ask(word, std::move(body));
    EXPECT_EQ(got.status, 200u) << word << ": " << got.body;
    EXPECT_EQ(got.content_type, "application/json");
    EXPECT_TRUE(got.body.ends_with("}\n")) << got.body;
    json::error_code ec;
    auto value = json::parse(got.body, ec);
    EXPECT_FALSE(ec) << got.body;
    return value;
  }

  std::int64_t stored_count() {
    const auto page = ok("inbox-list", R"({"state":"all","limit":200})");
    return static_cast<std::int64_t>(page.at("messages").as_array().size());
  }

  scratch_directory web_;
  scratch_directory data_;
  std::shared_ptr<const server::gate> gate_;
};

// An EventSource's same-origin GET carries no Origin: the fetch's site is what tells the page's
// own request, as for the clipboard's stream.
TEST_F(InboxRoutes, EventStreamAnswersOnlyTheSameOriginPagesGet) {
  const struct {
    const char* what;
    std::vector<std::string> headers;
    http::verb method;
    unsigned status;
  } cases[] = {
      {"same-origin fetch", {same_origin}, http::verb::get, 200},
      {"same-origin fetch with origin", {origin, same_origin}, http::verb::get, 200},
      {"no fetch site", {origin}, http::verb::get, 404},
      {"cross-site fetch", {"Sec-Fetch-Site: cross-site"}, http::verb::get, 404},
      {"POST", {origin, same_origin}, http::verb::post, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::memory_body body;
    const auto g = gate_;
    const auto got = testing::call_streamed(
        [g](const server::request& req, server::request_body& b) { return (*g)(req, b); },
        testing::make_request(c.method, route("inbox-events"), address, c.headers), body, 1);
    EXPECT_EQ(static_cast<unsigned>(got.answer.status), c.status);
    if (c.status == 200) {
      EXPECT_EQ(got.answer.headers[http::field::content_type], "text/event-stream");
      EXPECT_EQ(got.answer.body,
                inbox_event(0, inbox_change::messages) + inbox_event(0, inbox_change::watch));
    }
  }
}

TEST_F(InboxRoutes, AnswerOnlyTheSameOriginPagesPost) {
  const std::vector<std::pair<std::string, std::string>> valid = {
      {"inbox-add", add_body({record_json("a", 1)})},
      {"inbox-list", R"({"state":"all"})"},
      {"inbox-mark", R"({"id":"a","handled":true})"},
      {"inbox-watch-list", "{}"},
      {"inbox-watch-add", R"({"kind":"direct","name":"张伟"})"},
      {"inbox-watch-remove", R"({"kind":"direct","name":"张伟"})"},
  };
  const struct {
    const char* what;
    std::vector<std::string> headers;
    http::verb method;
    unsigned status;
  } cases[] = {
      {"origin and same-origin fetch", {origin, same_origin}, http::verb::post, 200},
      {"origin alone", {origin}, http::verb::post, 404},
      {"same-origin fetch alone", {same_origin}, http::verb::post, 404},
      {"cross-site fetch", {origin, "Sec-Fetch-Site: cross-site"}, http::verb::post, 404},
      {"another origin", {"Origin: http://localhost:8123", same_origin}, http::verb::post, 404},
      {"GET", {origin, same_origin}, http::verb::get, 404},
  };
  for (const auto& c : cases) {
    for (const auto& [word, body] : valid) {
      SCOPED_TRACE(std::string(c.what) + " to " + word);
      const auto got = ask(word, body, c.headers, c.method);
      EXPECT_EQ(got.status, c.status) << got.body;
      if (c.status == 404) {
        EXPECT_EQ(got.body, "404 page not found\n");
      }
    }
  }
}

TEST_F(InboxRoutes, RefuseBadBodiesAndWriteNothing) {
  std::vector<std::string> five_hundred_one;
  for (int i = 0; i < 501; ++i) five_hundred_one.push_back(record_json(std::to_string(i), i));
  std::string page_list_101 = R"({"page_list":[)";
  for (int i = 0; i < 101; ++i) {
    page_list_101 += std::string(i > 0 ? "," : "") + R"({"kind":"direct","name":"n)" +
                     std::to_string(i) + R"("})";
  }
  page_list_101 += "]}";
  const std::string huge_add =
      add_body({R"({"id":"big","text":")" + std::string(4 * 1024 * 1024, 'x') + R"("})"});
  const std::string long_name(513, 'n');
  const struct {
    const char* what;
    const char* word;
    std::string body;
    unsigned status;
    std::string text;
  } cases[] = {
      {"not JSON", "inbox-add", "source=feed", 400, "invalid request"},
      {"empty body", "inbox-list", "", 400, "invalid request"},
      {"an array", "inbox-mark", "[]", 400, "invalid request"},
      {"unknown source", "inbox-add", add_body({record_json("a", 1)}, "mail"), 400,
       "invalid request"},
      {"no id", "inbox-add", add_body({R"({"text":"x","created":1})"}), 400, "invalid request"},
      {"created as text", "inbox-add", add_body({R"({"id":"a","created":"1"})"}), 400,
       "invalid request"},
      {"501 records", "inbox-add", add_body(five_hundred_one), 400, "invalid request"},
      {"over 4 MiB", "inbox-add", huge_add, 400, "invalid request"},
      {"no state", "inbox-list", "{}", 400, "invalid request"},
      {"state Unhandled", "inbox-list", R"({"state":"Unhandled"})", 400, "invalid request"},
      {"limit 0", "inbox-list", R"({"state":"all","limit":0})", 400, "invalid request"},
      {"limit 201", "inbox-list", R"({"state":"all","limit":201})", 400, "invalid request"},
      {"before without id", "inbox-list", R"({"state":"all","before":{"created":5}})", 400,
       "invalid request"},
      {"mark without handled", "inbox-mark", R"({"id":"a"})", 400, "invalid request"},
      {"mark handled as text", "inbox-mark", R"({"id":"a","handled":"yes"})", 400,
       "invalid request"},
      {"mark without id", "inbox-mark", R"({"handled":true})", 400, "invalid request"},
      {"mark of an unknown id", "inbox-mark", R"({"id":"nope","handled":true})", 404,
       "message not found"},
      {"kind channel", "inbox-watch-add", R"({"kind":"channel","name":"a"})", 400,
       "invalid request"},
      {"empty name", "inbox-watch-add", R"({"kind":"direct","name":""})", 400, "invalid request"},
      {"blank name", "inbox-watch-add", R"({"kind":"direct","name":" \u3000"})", 400,
       "invalid request"},
      {"name over 512 bytes", "inbox-watch-add",
       R"({"kind":"direct","name":")" + long_name + R"("})", 400, "invalid request"},
      {"remove without kind", "inbox-watch-remove", R"({"name":"a"})", 400, "invalid request"},
      {"page list entry without kind", "inbox-watch-list", R"({"page_list":[{"name":"a"}]})", 400,
       "invalid request"},
      {"page list of 101", "inbox-watch-list", page_list_101, 400,
       "too many watched conversations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = ask(c.word, c.body);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(got.body, c.text + "\n");
  }
  EXPECT_EQ(stored_count(), 0);
  const auto watch = ok("inbox-watch-list", R"({"page_list":[{"kind":"group","name":"一号群"}]})");
  // Nothing refused counted as holding a list: the page's list is still taken over.
  EXPECT_EQ(watch.at("adopted"), true);
}

TEST_F(InboxRoutes, AddListAndMarkAnswerAsThePageReadsThem) {
  auto added = ok("inbox-add", add_body({record_json("a", 100), record_json("b", 200),
                                         record_json("c", 300), record_json("a", 100)}));
  EXPECT_EQ(added, json::parse(R"({"added":3,"unhandled":3})"));
  auto marked = ok("inbox-mark", R"({"ID":"b","Handled":true})");
  EXPECT_EQ(marked.at("id"), "b");
  EXPECT_EQ(marked.at("handled"), true);
  EXPECT_GT(marked.at("handled_at").as_int64(), 0);
  EXPECT_EQ(marked.at("unhandled"), 2);

  auto page = ok("inbox-list", R"({"state":"all","limit":2})");
  const auto& messages = page.at("messages").as_array();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].at("source"), "feed");
  EXPECT_EQ(messages[0].at("record"), json::parse(record_json("c", 300)));
  EXPECT_EQ(messages[0].at("handled"), false);
  EXPECT_EQ(messages[0].at("handled_at"), 0);
  EXPECT_GT(messages[0].at("arrived").as_int64(), 0);
  EXPECT_EQ(messages[1].at("handled"), true);
  EXPECT_EQ(page.at("next"), json::parse(R"({"created":200,"id":"b"})"));
  EXPECT_EQ(page.at("unhandled"), 2);
  EXPECT_EQ(page.at("cursors"),
            json::parse(R"([{"source":"feed","conversation":"张伟","newest":300}])"));
  EXPECT_EQ(page.at("recovered"), "");

  auto rest = ok("inbox-list", R"({"state":"all","before":{"created":200,"id":"b"}})");
  ASSERT_EQ(rest.at("messages").as_array().size(), 1u);
  EXPECT_EQ(rest.at("next"), nullptr);
  auto handled = ok("inbox-list", R"({"state":"handled"})");
  ASSERT_EQ(handled.at("messages").as_array().size(), 1u);
  auto undone = ok("inbox-mark", R"({"id":"b","handled":false})");
  EXPECT_EQ(undone.at("handled_at"), 0);
  EXPECT_EQ(undone.at("unhandled"), 3);
}

TEST_F(InboxRoutes, WatchListMovesOverOnceAndChangesIdempotently) {
  EXPECT_EQ(ok("inbox-watch-list", "{}"), json::parse(R"({"watch":[],"adopted":false})"));
  EXPECT_EQ(ok("inbox-watch-list", R"({"page_list":[{"kind":"direct","name":" 张伟 "}]})"),
            json::parse(R"({"watch":[{"kind":"direct","name":" 张伟 "}],"adopted":true})"));
  const auto two = json::parse(
      R"({"watch":[{"kind":"direct","name":" 张伟 "},{"kind":"group","name":"群"}],"adopted":false})");
  EXPECT_EQ(ok("inbox-watch-add", R"({"kind":"group","name":"群"})"), two);
  EXPECT_EQ(ok("inbox-watch-add", R"({"kind":"group","name":"群"})"), two);
  EXPECT_EQ(ok("inbox-watch-list", R"({"page_list":[{"kind":"direct","name":"别人"}]})"), two);
  EXPECT_EQ(ok("inbox-watch-remove", R"({"kind":"direct","name":"nobody"})"), two);
  EXPECT_EQ(ok("inbox-watch-remove", R"({"kind":"direct","name":" 张伟 "})"),
            json::parse(R"({"watch":[{"kind":"group","name":"群"}],"adopted":false})"));
  // As long a name as the notification route accepts: 128 Chinese characters, 384 bytes.
  std::string long_name;
  for (int i = 0; i < 128; ++i) long_name += "长";
  const auto added = ok("inbox-watch-add", R"({"kind":"direct","name":")" + long_name + R"("})");
  EXPECT_EQ(std::string(added.at("watch").as_array().back().at("name").as_string()), long_name);
}

TEST_F(InboxRoutes, AStoreThatCannotBeUsedAnswersUnavailableOnEveryRoute) {
  use_store(data_.path() / "not-there");
  const std::vector<std::pair<std::string, std::string>> valid = {
      {"inbox-add", add_body({record_json("a", 1)})},
      {"inbox-list", R"({"state":"all"})"},
      {"inbox-mark", R"({"id":"a","handled":true})"},
      {"inbox-watch-list", "{}"},
      {"inbox-watch-add", R"({"kind":"direct","name":"张伟"})"},
      {"inbox-watch-remove", R"({"kind":"direct","name":"张伟"})"},
  };
  for (const auto& [word, body] : valid) {
    SCOPED_TRACE(word);
    const auto got = ask(word, body);
    EXPECT_EQ(got.status, 503u);
    EXPECT_EQ(got.body, "inbox unavailable: database cannot be written\n");
  }
}

TEST(InboxRouteRefusals, AnswerTheirOwnErrorsAndAnyOtherWithTheServersOwnError) {
  const struct {
    const char* route;
    const server::refusal_table& table;
  } routes[] = {
      {"inbox-add", addInboxMessages::refusals()},
      {"inbox-list", listInboxMessages::refusals()},
      {"inbox-mark", markInboxMessage::refusals()},
      {"inbox-watch-list", readWatchList::refusals()},
      {"inbox-watch-add", addWatchEntry::refusals()},
      {"inbox-watch-remove", removeWatchEntry::refusals()},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    for (const auto e : {inbox_errc::library_unavailable, inbox_errc::store_unwritable,
                         inbox_errc::store_locked, inbox_errc::store_damaged}) {
      const auto answer = r.table.answer(e);
      EXPECT_EQ(answer.status, http::status::service_unavailable);
      EXPECT_TRUE(answer.body.starts_with("inbox unavailable: ")) << answer.body;
    }
    EXPECT_EQ(r.table.answer(inbox_errc::invalid_request).status, http::status::bad_request);
    const auto unforeseen = r.table.answer(make_error_code(boost::system::errc::io_error));
    EXPECT_EQ(unforeseen.status, http::status::internal_server_error);
    EXPECT_EQ(unforeseen.body, "500 Internal Server Error\n");
  }
}

}  // namespace
}  // namespace clipboard_host::messages
