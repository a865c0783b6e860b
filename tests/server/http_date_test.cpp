/*
 * Checks format_http_date and parse_http_date against tables that pair a text with its Unix
 * seconds. The formatter writes a single form, and the parser must read that form back, accept the
 * two older forms of HTTP dates as well, and give an empty optional for other text. The tables
 * share nothing, so a case can be added to one without touching the others.
 */
#include "clipboard-host/server/http_date.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace clipboard_host::server {
namespace {

using namespace std::chrono;

constexpr sys_seconds at(std::int64_t unix_seconds) { return sys_seconds{seconds{unix_seconds}}; }

TEST(HttpDate, FormatsImfFixdate) {
  // Checked in both directions. The last case lies before 1970, so negative seconds must work too.
  const struct {
    std::int64_t unix_seconds;
    const char* text;
  } cases[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},
      {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
      {-11644473600, "Mon, 01 Jan 1601 00:00:00 GMT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_http_date(at(c.unix_seconds)), c.text);
    EXPECT_EQ(parse_http_date(c.text), at(c.unix_seconds));
  }
}

TEST(HttpDate, ParsesAllThreeForms) {
  // In the third form a day below 10 may be padded with a space or a zero. The leap second
  // 23:59:60 on 31 December 2016 becomes midnight on 1 January 2017.
  const struct {
    const char* text;
    std::int64_t unix_seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 06 08:49:37 1994", 784111777},
      {"Wed Nov 16 08:49:37 1994", 784975777},
      // Two-digit years: 69 and later are 19xx, earlier ones 20xx.
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
      {"Sunday, 01-Jan-68 00:00:00 GMT", 3092601600},
      // The weekday is not checked against the date.
      {"Mon, 06 Nov 1994 08:49:37 GMT", 784111777},
      // A leap second rolls over.
      {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_http_date(c.text), at(c.unix_seconds));
  }
}

TEST(HttpDate, RejectsAnythingElse) {
  // Near misses of the accepted forms. Hour 24 and minute 60 are refused, although second 60 is
  // accepted above.
  for (const char* text : {
           "",
           "Sun, 06 Nov 1994 08:49:37 UTC",
           "Sun, 06 Nov 1994 08:49:37",
           "Sun, 6 Nov 1994 08:49:37 GMT",
           "sun, 06 Nov 1994 08:49:37 GMT",
           "Sun, 06 nov 1994 08:49:37 GMT",
           "Sun, 06 Nov 94 08:49:37 GMT",
           "Sun, 31 Feb 1994 08:49:37 GMT",
           "Sun, 00 Nov 1994 08:49:37 GMT",
           "Sun, 06 Nov 1994 24:00:00 GMT",
           "Sun, 06 Nov 1994 08:60:00 GMT",
           "Sun, 06 Nov 1994 08:49:37 GMT ",
           " Sun, 06 Nov 1994 08:49:37 GMT",
           "Sun,06 Nov 1994 08:49:37 GMT",
           "Sunday, 06-Nov-1994 08:49:37 GMT",
           "Sun, 06-Nov-94 08:49:37 GMT",
           "Sun Nov 6 08:49:37 1994",
           "Sun Nov  6 08:49:37 94",
           "Sun Nov  6 8:49:37 1994",
           "1994-11-06T08:49:37Z",
           "784111777",
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_http_date(text), std::nullopt);
  }
}

}  // namespace
}  // namespace clipboard_host::server
