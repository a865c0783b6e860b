/*
 * Checks how RFC 3339 text becomes an instant, how instants compare and how they convert to and
 * from Unix milliseconds. An instant holds whole seconds from 1970 in UTC plus nanoseconds that
 * count forward from that second, even before 1970. The millisecond tests rest on this form, since
 * it makes rounding down the consistent result on both sides of zero.
 */
#include "clipboard-host/core/timestamp.hpp"

#include "clipboard-host/core/decoding_errc.hpp"
#include "tests/support/result_matchers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clipboard_host::core {
namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOkAndHolds;

TEST(Timestamp, ParsesOffsetsAndFractions) {
  struct row {
    std::string text;
    std::int64_t seconds;
    std::int32_t nanoseconds;
  };
  // The offset is subtracted to reach UTC: 20:34:56+08:00 and 07:04:56-05:30 both become 12:34:56.
  // Fraction digits after the ninth are cut off without rounding, so .1234567899999 gives
  // 123456789 nanoseconds.
  const row rows[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2024-03-01T12:34:56Z", 1709296496, 0},
      {"2024-03-01t12:34:56z", 1709296496, 0},
      {"2024-03-01T20:34:56+08:00", 1709296496, 0},
      {"2024-03-01T07:04:56-05:30", 1709296496, 0},
      {"2024-02-29T00:00:00.5Z", 1709164800, 500'000'000},
      {"2024-02-29T00:00:00.000000001Z", 1709164800, 1},
      {"2024-02-29T00:00:00.1234567899999Z", 1709164800, 123'456'789},
      {"1969-12-31T23:59:59.999Z", -1, 999'000'000},
      {"0001-01-01T00:00:00Z", zero_time_unix_seconds, 0},
      {"9999-12-31T23:59:59Z", 253402300799, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_THAT(parse_rfc3339(r.text), IsOkAndHolds(instant{r.seconds, r.nanoseconds}));
  }
}

TEST(Timestamp, RefusesMalformedTexts) {
  const std::string texts[] = {
      "",
      "2024-03-01",
      "2024-03-01T12:34:56",   // no offset
      "2024-03-01 12:34:56Z",  // space instead of T
      "2024-3-01T12:34:56Z",
      "2024-03-01T12:34Z",
      "2024-03-01T12:34:56.Z",  // fraction without digits
      "2024-03-01T12:34:56+0800",
      "2024-03-01T12:34:56+08",
      "2024-03-01T12:34:56+24:00",
      "2024-03-01T12:34:56Z ",
      "2023-02-29T00:00:00Z",  // not a leap year
      "2024-04-31T00:00:00Z",
      "2024-13-01T00:00:00Z",
      "2024-00-01T00:00:00Z",
      "2024-03-01T24:00:00Z",
      "2024-03-01T23:60:00Z",
      "2024-03-01T23:59:60Z",  // leap second
      "+2024-03-01T00:00:00Z",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Bad syntax and impossible dates or times share one error code.
    EXPECT_THAT(parse_rfc3339(text), HasError(decoding_errc::invalid_timestamp));
  }
}

TEST(Timestamp, ComparesAtFullPrecision) {
  // Both texts name noon UTC, one nanosecond apart. Comparing milliseconds alone would call them
  // equal.
  const auto earlier = parse_rfc3339("2024-03-01T12:00:00.000000001Z");
  const auto later = parse_rfc3339("2024-03-01T20:00:00.000000002+08:00");
  ASSERT_TRUE(earlier && later);
  EXPECT_LT(*earlier, *later);
  EXPECT_EQ(earlier->unix_milliseconds(), later->unix_milliseconds());
}

TEST(Timestamp, UnixMillisecondsFloorTowardsMinusInfinity) {
  struct row {
    std::string text;
    std::int64_t milliseconds;
  };
  // Half a second after 23:59:58 is -2 s plus 500 ms, hence -1500. For .9999 the sum is -1000 +
  // 999 = -1, where cutting towards zero would give 0.
  const row rows[] = {
      {"1970-01-01T00:00:00.0019Z", 1},
      {"1969-12-31T23:59:59.9999Z", -1},
      {"1969-12-31T23:59:59.001Z", -999},
      {"1969-12-31T23:59:58.5Z", -1500},
      {"2024-03-01T12:34:56.789999Z", 1709296496789},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const auto parsed = parse_rfc3339(r.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->unix_milliseconds(), r.milliseconds);
  }
  // The way back must split negative values the same way, or -1500 and -1 would not return
  // unchanged.
  for (const std::int64_t ms : {-1500LL, -1LL, 0LL, 1LL, 1709296496789LL}) {
    EXPECT_EQ(instant_from_unix_milliseconds(ms).unix_milliseconds(), ms);
  }
}

TEST(Timestamp, ZeroTimeSortsFirstAndNeverReachesASince) {
  // A default instant lies before the first nanosecond of year 1 has passed, so it is not the 1970
  // epoch.
  const instant zero;
  EXPECT_TRUE(zero.is_zero());
  const auto first_after = parse_rfc3339("0001-01-01T00:00:00.000000001Z");
  ASSERT_TRUE(first_after);
  EXPECT_FALSE(first_after->is_zero());
  EXPECT_LT(zero, *first_after);
  EXPECT_LT(zero, instant_from_unix_milliseconds(-62135596800000 + 1));
  // Its milliseconds are below 1, so a lower bound of 1 or more leaves it out.
  EXPECT_LT(zero.unix_milliseconds(), 1);
}

}  // namespace
}  // namespace clipboard_host::core
