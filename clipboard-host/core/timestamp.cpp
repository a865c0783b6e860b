/*
 * Turns RFC 3339 text and Unix milliseconds into instants. The parser moves a single position
 * through the text with read_digits and read_char, checks each field as soon as it is read, and
 * returns the same error for every failure. Only when the whole text has been consumed does
 * days_from_civil turn the date into days, from which the UTC seconds follow.
 */
#include "clipboard-host/core/timestamp.hpp"

#include "clipboard-host/core/decoding_errc.hpp"

#include <optional>
#include <ostream>

namespace clipboard_host::core {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so a leap day comes last; January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too, which January of year 0000 reaches: year -1 gives era -1
  // and year_of_era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468,
  // so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

static_assert(days_from_civil(1, 1, 1) * 86400 == zero_time_unix_seconds);

constexpr bool is_leap_year(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be in 1..12, as it indexes the table; parse_rfc3339 checks that before calling.
unsigned days_in_month(unsigned year, unsigned month) {
  constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Reads exactly `count` digits at `pos` and advances past them.
std::optional<unsigned> read_digits(std::string_view text, std::size_t& pos, std::size_t count) {
  // pos never passes the end, so the subtraction cannot wrap.
  if (text.size() - pos < count) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i, ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// Leaves pos alone on a mismatch, which lets the parser try 'T' and then 't' at the same place.
bool read_char(std::string_view text, std::size_t& pos, char expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const instant& at) {
  return out << at.unix_seconds << "s+" << at.nanoseconds << "ns";
}

instant instant_from_unix_milliseconds(std::int64_t milliseconds) noexcept {
  std::int64_t seconds = milliseconds / 1000;
  std::int64_t rest = milliseconds % 1000;
  // Division truncates towards zero, so a negative rest borrows a second: -1 ms becomes second -1
  // with 999000000 ns.
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  return {seconds, static_cast<std::int32_t>(rest * 1'000'000)};
}

result<instant> parse_rfc3339(std::string_view text) noexcept {
  const error_code invalid = decoding_errc::invalid_timestamp;
  std::size_t pos = 0;

  const auto year = read_digits(text, pos, 4);
  if (!year || !read_char(text, pos, '-')) return invalid;
  const auto month = read_digits(text, pos, 2);
  if (!month || *month < 1 || *month > 12 || !read_char(text, pos, '-')) return invalid;
  const auto day = read_digits(text, pos, 2);
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return invalid;
  if (!read_char(text, pos, 'T') && !read_char(text, pos, 't')) return invalid;

  const auto hour = read_digits(text, pos, 2);
  if (!hour || *hour > 23 || !read_char(text, pos, ':')) return invalid;
  const auto minute = read_digits(text, pos, 2);
  if (!minute || *minute > 59 || !read_char(text, pos, ':')) return invalid;
  const auto second = read_digits(text, pos, 2);
  if (!second || *second > 59) return invalid;

  std::int32_t nanoseconds = 0;
  if (read_char(text, pos, '.')) {
    const std::size_t first_digit = pos;
    std::int32_t scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // The first digit counts hundreds of millions, so ".5" gives 500000000. After nine digits
      // scale is 0 and further digits add nothing.
      nanoseconds += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == first_digit) return invalid;
  }

  std::int64_t offset_seconds = 0;
  if (!read_char(text, pos, 'Z') && !read_char(text, pos, 'z')) {
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return invalid;
    const bool negative = text[pos] == '-';
    ++pos;
    const auto offset_hour = read_digits(text, pos, 2);
    if (!offset_hour || *offset_hour > 23 || !read_char(text, pos, ':')) return invalid;
    const auto offset_minute = read_digits(text, pos, 2);
    if (!offset_minute || *offset_minute > 59) return invalid;
    offset_seconds = static_cast<std::int64_t>(*offset_hour * 3600 + *offset_minute * 60);
    if (negative) offset_seconds = -offset_seconds;
  }
  if (pos != text.size()) return invalid;

  // The fields give local time as if it were UTC: 1970-01-01T00:00:00+01:00 yields 0 here and
  // -3600 once the offset is subtracted.
  const std::int64_t local = days_from_civil(*year, *month, *day) * 86400 +
                             static_cast<std::int64_t>(*hour * 3600 + *minute * 60 + *second);
  // A time written with an offset is that much later in UTC when the offset is negative.
  return instant{local - offset_seconds, nanoseconds};
}

}  // namespace clipboard_host::core
