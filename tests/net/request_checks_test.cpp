#include "clipboard-host/net/request_checks.hpp"

#include "tests/support/result_matchers.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace clipboard_host::net {

// Found by argument lookup, so gtest prints results of this type.
void PrintTo(const result<request_target>& target, std::ostream* out) {
  *out << (target ? target->host : target.error().message());
}

namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOk;

TEST(RequestTarget, SplitsAbsoluteUrls) {
  struct row {
    std::string url;
    bool https;
    std::string host;
    std::uint16_t port;
    std::string path_and_query;
  };
  const row rows[] = {
      {"http://127.0.0.1:9830/api/feed/list", false, "127.0.0.1", 9830, "/api/feed/list"},
      {"https://example.com", true, "example.com", 443, "/"},
      {"HTTPS://example.com/a%20b?x=1&y", true, "example.com", 443, "/a%20b?x=1&y"},
      {"http://[::1]:8080/?", false, "[::1]", 8080, "/?"},
      {"http://example.com:/p", false, "example.com", 80, "/p"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    const auto target = parse_request_target(r.url);
    ASSERT_THAT(target, IsOk());
    EXPECT_EQ(target->https, r.https);
    EXPECT_EQ(target->host, r.host);
    EXPECT_EQ(target->port, r.port);
    EXPECT_EQ(target->path_and_query, r.path_and_query);
  }
}

TEST(RequestTarget, RefusesWhatNoClientCanCall) {
  for (const char* url :
       {"", "example.com/path", "/relative", "ftp://example.com/", "file:///etc/passwd",
        "http:///no-host", "http://user@example.com/", "http://example.com:0/",
        "http://example.com:65536/", "http://exa mple.com/"}) {
    SCOPED_TRACE(url);
    EXPECT_THAT(parse_request_target(url), HasError(http_call_errc::invalid_request));
  }
}

TEST(RequestChecks, RefusesControlBytesInHeaderValues) {
  const std::string refused[] = {std::string("a\x01"
                                             "b"),
                                 "a\rb",
                                 "a\nb",
                                 std::string(1, '\0'),
                                 "\x7f",
                                 "Bearer key\r\nX-Injected: 1"};
  for (const auto& value : refused) {
    SCOPED_TRACE(::testing::PrintToString(value));
    outgoing_request request;
    request.headers = {{"Accept", "*/*"}, {"Authorization", value}};
    EXPECT_THAT(check_request(request), HasError(http_call_errc::header_value_refused));
  }
  const std::string allowed[] = {"", "a\tb", "Bearer abc", "\xe4\xbd\xa0\xe5\xa5\xbd", "~!@#$%"};
  for (const auto& value : allowed) {
    SCOPED_TRACE(::testing::PrintToString(value));
    outgoing_request request;
    request.headers = {{"X-Value", value}};
    EXPECT_THAT(check_request(request), IsOk());
  }
}

TEST(RequestChecks, RefusesMethodsAndHeaderNamesThatAreNotTokens) {
  for (const char* method : {"GE T", "", "GET\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(method)));
    outgoing_request request;
    request.method = method;
    EXPECT_THAT(check_request(request), HasError(http_call_errc::invalid_request));
  }
  for (const char* name : {"", "Bad Name", "Bad:Name", "X-\x01"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    outgoing_request request;
    request.headers = {{name, "value"}};
    EXPECT_THAT(check_request(request), HasError(http_call_errc::invalid_request));
  }
}

}  // namespace
}  // namespace clipboard_host::net
