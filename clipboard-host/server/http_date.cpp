/*
 * Turns instants into HTTP date text and HTTP date text back into instants, at whole seconds.
 * Parsing tries three forms in turn, each with a fresh date_reader that consumes the text from the
 * left, and hands the numbers to make_time, which checks their ranges and builds the instant.
 * Formatting splits an instant into a calendar day and a clock time and appends fixed-width
 * pieces. kept_http_date caches the last text in its own array, and http_date_now gives each
 * thread one such cache, so no lock is needed.
 */
#include "clipboard-host/server/http_date.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>

namespace clipboard_host::server {
namespace {

using namespace std::chrono;

// Indexed by weekday::c_encoding(), where Sunday is 0, so the order must stay.
constexpr std::array<std::string_view, 7> short_day_names = {"Sun", "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> long_day_names = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Index 0 is January: formatting subtracts 1 from the month and make_time adds it back.
constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Digits come out lowest first, so they are buffered and written backwards after the padding: 7 at
// width 2 becomes "07". The value must not be negative; one wider than the width is written in
// full.
void append_digits(std::string& out, long long value, int width) {
  std::array<char, 20> digits{};
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < static_cast<int>(digits.size()));
  for (int pad = count; pad < width; ++pad) out.push_back('0');
  while (count > 0) out.push_back(digits[--count]);
}

// Reads the date forms left to right; every step fails once anything does not fit.
class date_reader {
 public:
  explicit date_reader(std::string_view text) : rest_(text) {}

  bool done() const { return rest_.empty(); }

  // Consumes nothing on a mismatch, which lets name() try one entry after another and the asctime
  // parser test for an optional space.
  bool literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }

  // Exactly `count` decimal digits.
  bool digits(int count, int& value) {
    if (rest_.size() < static_cast<std::size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = rest_[static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    // Consumed only once every digit has passed. A failure leaves the text where it was, though
    // value may already hold part of a number.
    rest_.remove_prefix(static_cast<std::size_t>(count));
    return true;
  }

  // Takes the first entry that fits, so no entry of a table may be the beginning of another.
  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, int& index) {
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  // "HH:MM:SS"
  bool time_of_day(int& hour, int& minute, int& second) {
    return digits(2, hour) && literal(":") && digits(2, minute) && literal(":") &&
           digits(2, second);
  }

 private:
  std::string_view rest_;
};

std::optional<sys_seconds> make_time(int year, int month_index, int day, int hour, int minute,
                                     int second) {
  // Second 60 is allowed for a leap second and simply rolls into the next minute.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month_index + 1)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // Rejects days the month does not have, such as 0 or 30 February.
  if (!date.ok()) return std::nullopt;
  // Plain addition carries over: 23:59:60 on 31 December becomes 00:00:00 on 1 January.
  return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

// The chain stops at the first mismatch, and done() refuses text left over after "GMT".
std::optional<sys_seconds> parse_imf_fixdate(std::string_view text) {
  date_reader reader(text);
  int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (reader.name(short_day_names, weekday) && reader.literal(", ") && reader.digits(2, day) &&
      reader.literal(" ") && reader.name(month_names, month) && reader.literal(" ") &&
      reader.digits(4, year) && reader.literal(" ") && reader.time_of_day(hour, minute, second) &&
      reader.literal(" GMT") && reader.done()) {
    return make_time(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

std::optional<sys_seconds> parse_rfc850_date(std::string_view text) {
  date_reader reader(text);
  int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (reader.name(long_day_names, weekday) && reader.literal(", ") && reader.digits(2, day) &&
      reader.literal("-") && reader.name(month_names, month) && reader.literal("-") &&
      reader.digits(2, year) && reader.literal(" ") && reader.time_of_day(hour, minute, second) &&
      reader.literal(" GMT") && reader.done()) {
    // Two-digit years: 69-99 are the twentieth century, 00-68 the twenty-first.
    year += year >= 69 ? 1900 : 2000;
    return make_time(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

// One space after the month is consumed first, so a second one marks a one-digit day: "Nov  6"
// reads 6 and "Nov 16" reads 16.
std::optional<sys_seconds> parse_asctime_date(std::string_view text) {
  date_reader reader(text);
  int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!reader.name(short_day_names, weekday) || !reader.literal(" ") ||
      !reader.name(month_names, month) || !reader.literal(" ")) {
    return std::nullopt;
  }
  // The day is two digits, or a space and one digit.
  const bool day_read = reader.literal(" ") ? reader.digits(1, day) : reader.digits(2, day);
  if (day_read && reader.literal(" ") && reader.time_of_day(hour, minute, second) &&
      reader.literal(" ") && reader.digits(4, year) && reader.done()) {
    return make_time(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

}  // namespace

std::string format_http_date(sys_seconds time) {
  // The form has a four-digit year; times outside it (only a forged file time) are clamped.
  constexpr sys_seconds earliest = sys_days{std::chrono::year{0} / January / 1};
  constexpr sys_seconds latest =
      sys_days{std::chrono::year{9999} / December / 31} + hours{24} - seconds{1};
  time = std::clamp(time, earliest, latest);
  // floor rounds down even before 1970, so the clock time below is never negative: one second
  // before the epoch is 31 December 1969, 23:59:59.
  const sys_days day_point = floor<days>(time);
  const year_month_day date{day_point};
  const hh_mm_ss clock{time - day_point};
  const weekday day_of_week{day_point};

  std::string out;
  // The form is 29 characters long, which also fits the 32 that kept_http_date holds.
  out.reserve(29);
  out.append(short_day_names[day_of_week.c_encoding()]);
  out.append(", ");
  append_digits(out, static_cast<unsigned>(date.day()), 2);
  out.push_back(' ');
  out.append(month_names[static_cast<unsigned>(date.month()) - 1]);
  out.push_back(' ');
  append_digits(out, static_cast<int>(date.year()), 4);
  out.push_back(' ');
  append_digits(out, clock.hours().count(), 2);
  out.push_back(':');
  append_digits(out, clock.minutes().count(), 2);
  out.push_back(':');
  append_digits(out, clock.seconds().count(), 2);
  out.append(" GMT");
  return out;
}

// The returned view points into this object, so it must not outlive it, and a later call with
// another second overwrites the characters it shows.
std::string_view kept_http_date::format(sys_seconds time) {
  if (time.time_since_epoch().count() != second_) {
    const std::string text = format_http_date(time);
    size_ = std::min(text.size(), text_.size());
    std::copy_n(text.data(), size_, text_.data());
    second_ = time.time_since_epoch().count();
  }
  return std::string_view(text_.data(), size_);
}

// The view belongs to the calling thread's cache: use or copy it before that thread asks for the
// time again.
std::string_view http_date_now() {
  thread_local kept_http_date now;
  static_assert(std::is_trivially_destructible_v<kept_http_date>,
                "a thread_local with a destructor corrupts the heap on mingw-w64");
  return now.format(floor<seconds>(system_clock::now()));
}

std::optional<sys_seconds> parse_http_date(std::string_view text) {
  // No text fits two forms, so the order does not change the result. "Sunday, 06-Nov-94 ..."
  // matches "Sun" here but then fails at the comma and goes on to the next parser.
  if (auto time = parse_imf_fixdate(text)) return time;
  if (auto time = parse_rfc850_date(text)) return time;
  return parse_asctime_date(text);
}

}  // namespace clipboard_host::server
