#include "clipboard-host/server/response_head.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "clipboard-host/server/http_date.hpp"

namespace clipboard_host::server {
namespace {

// The head with its Date line taken out, which changes with the clock.
std::string head_of(const response& answer, bool keep_alive) {
  std::string head;
  write_response_head(answer, keep_alive, head);
  const auto date = head.find("Date: ");
  EXPECT_NE(date, std::string::npos) << head;
  const auto date_end = head.find("\r\n", date);
  EXPECT_EQ(date_end - date, std::string("Date: ").size() + 29) << head;
  return head.erase(date, date_end + 2 - date);
}

response answer_with(http::status status, std::string body) {
  response answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

TEST(ResponseHead, KeepsTheHandlersFieldsAndAddsTheServersOwn) {
  response typed = answer_with(http::status::ok, "{}");
  typed.headers.set(http::field::content_type, "application/json");
  typed.headers.set("X-Sequence", "7");
  // The server's own fields replace whatever the handler set.
  typed.headers.set(http::field::content_length, "99");
  typed.headers.set(http::field::date, "yesterday");
  typed.headers.set(http::field::connection, "keep-alive");

  typed.fixed_fields = "X-Fixed: one\r\nX-Also: two\r\n";

  response not_modified = answer_with(http::status::not_modified, "");
  not_modified.headers.set(http::field::content_type, "text/html; charset=utf-8");
  not_modified.headers.set(http::field::last_modified, "Tue, 14 Nov 2023 22:13:20 GMT");

  response file_answer;
  file_answer.file = std::make_shared<boost::beast::file>();
  file_answer.segments.push_back({.text = {}, .from_file = true, .offset = 0, .length = 6000});

  const struct {
    const char* what;
    response answer;
    bool keep_alive;
    std::string head;
  } cases[] = {
      {"typed, in the handler's order", typed, true,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Sequence: 7\r\n"
       "X-Fixed: one\r\nX-Also: two\r\nContent-Length: 2\r\n\r\n"},
      {"untyped text is sniffed", answer_with(http::status::ok, "Brindova desktop"), true,
       "HTTP/1.1 200 OK\r\nContent-Length: 16\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"},
      {"an empty body is not typed", answer_with(http::status::ok, ""), true,
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {"no body, no length, no type", not_modified, true,
       "HTTP/1.1 304 Not Modified\r\nLast-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n\r\n"},
      {"204", answer_with(http::status::no_content, ""), false,
       "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
      {"a file's length is its segments'", file_answer, true,
       "HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n"},
      {"closing", answer_with(http::status::not_found, "404 page not found\n"), false,
       "HTTP/1.1 404 Not Found\r\nContent-Length: 19\r\nContent-Type: text/plain; "
       "charset=utf-8\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(head_of(c.answer, c.keep_alive), c.head);
  }
}

TEST(ResponseHead, ReusesTheTextItIsGiven) {
  std::string head = "left from the last answer, longer than this one's head";
  write_response_head(answer_with(http::status::ok, ""), true, head);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
  EXPECT_NE(head.find("Date: " + std::string(http_date_now())), std::string::npos) << head;
}

}  // namespace
}  // namespace clipboard_host::server
