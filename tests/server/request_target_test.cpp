#include "clipboard-host/server/request_target.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace clipboard_host::server {
namespace {

TEST(RequestTarget, ReadsTheDecodedPathAndTheQueryOfAnOriginOrAbsoluteForm) {
  const struct {
    const char* target;
    const char* path;
    std::optional<std::string> authority;
    const char* query = "";
  } cases[] = {
      {"/", "/", std::nullopt},
      {"/index.html", "/index.html", std::nullopt},
      {"/11c08cab5eca70846637a7ccbdfa7099/health", "/11c08cab5eca70846637a7ccbdfa7099/health",
       std::nullopt},
      // Escapes are decoded, "%2F" included; dots and empty segments stay as they are.
      {"/a%2Fb/%E5%BC%A0", "/a/b/\xE5\xBC\xA0", std::nullopt},
      {"/a/../b//c/.", "/a/../b//c/.", std::nullopt},
      // The query is checked and kept apart from the path, still encoded.
      {"/text?x=%41&y=/?z", "/text", std::nullopt, "x=%41&y=/?z"},
      {"/text?", "/text", std::nullopt},
      {"/p!$&'()*+,;=:@-._~", "/p!$&'()*+,;=:@-._~", std::nullopt},
      {"http://127.0.0.1:8080/a%20b?q=%41", "/a b", "127.0.0.1:8080", "q=%41"},
      {"http://127.0.0.1:8080", "/", "127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto read = parse_request_target(c.target);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->path, c.path);
    EXPECT_EQ(read->authority, c.authority);
    EXPECT_EQ(read->query, c.query);
  }
}

TEST(RequestTarget, RefusesAnythingElse) {
  for (const char* target : {"", "*", "index.html", "/a b", "/a%2", "/a%zz", "/a#top", "/a?b#c",
                             "/[x]", "/a?%g0", "/\x7f", "/\xE5\xBC\xA0", "/a\\b", "http://[bad/"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(parse_request_target(target));
  }
}

}  // namespace
}  // namespace clipboard_host::server
