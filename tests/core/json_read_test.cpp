/*
 * Drives json_value_reader the way a stream would, passing text to feed piece by piece until it
 * reports a complete value and then taking that value from finish. Most checks compare the value
 * rewritten by write_json, so spacing in the input does not matter. The one-call functions
 * read_first_json_value and is_single_json_value are tested beside it: the first ignores what
 * follows a value, the second accepts nothing but white space there.
 */
#include "clipboard-host/core/json_read.hpp"

#include "clipboard-host/core/decoding_errc.hpp"
#include "clipboard-host/core/json_write.hpp"
#include "tests/support/result_matchers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clipboard_host::core {
namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOkAndHolds;
using ::testing::Eq;

// The value read from `text` in chunks of `chunk` bytes, written back compactly.
result<std::string> read_in_chunks(std::string_view text, std::size_t chunk,
                                   std::size_t limit = std::size_t(-1)) {
  // The default limit is the largest size_t, which in effect means none.
  json_value_reader reader(limit);
  // An empty text never reaches feed, so finish alone has to report it as incomplete.
  for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
    auto done = reader.feed(text.substr(pos, chunk));
    if (!done) return done.error();
    if (*done) break;
  }
  // A bare number such as 123 has no closing character, so only finish can settle that it is over.
  auto value = reader.finish();
  if (!value) return value.error();
  return write_json(*value);
}

TEST(JsonRead, ReadsOnlyTheFirstValueWhateverFollows) {
  struct row {
    std::string input;
    std::string value;
  };
  const row rows[] = {
      {R"({"a":1} trailing garbage {)", R"({"a":1})"},
      {R"( [1,2]]]])", "[1,2]"},
      {R"("text""more")", R"("text")"},
      {"123", "123"},
      {"-7 8", "-7"},
      {"\r\n\t null x", "null"},
      {R"({"a":{"b":[true,false]}}{"a":2})", R"({"a":{"b":[true,false]}})"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    // Every chunk size, so that each split point is crossed.
    for (std::size_t chunk = 1; chunk <= r.input.size(); ++chunk) {
      EXPECT_THAT(read_in_chunks(r.input, chunk), IsOkAndHolds(Eq(r.value))) << chunk;
    }
  }
}

TEST(JsonRead, RefusesInvalidAndIncompleteInput) {
  struct row {
    std::string input;
    decoding_errc error;
  };
  // Input that more bytes could still complete is json_incomplete, while input that no
  // continuation could mend is invalid_json.
  const row rows[] = {
      {"", decoding_errc::json_incomplete},
      {"   ", decoding_errc::json_incomplete},
      {R"({"a":1)", decoding_errc::json_incomplete},
      {R"("open)", decoding_errc::json_incomplete},
      {R"({"a" 1})", decoding_errc::invalid_json},
      {"{'a':1}", decoding_errc::invalid_json},
      {"[1,]", decoding_errc::invalid_json},
      {"nul!", decoding_errc::invalid_json},
      {"// comment\n{}", decoding_errc::invalid_json},
      {R"("\uZZZZ")", decoding_errc::invalid_json},
      {"\"tab\there\"", decoding_errc::invalid_json},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_THAT(read_first_json_value(r.input), HasError(r.error));
  }
}

TEST(JsonRead, ValueMustEndWithinTheLimit) {
  const std::string object = R"({"a":"bc"})";  // 10 bytes
  // The fourth chunk runs to byte 12, past the limit of 10, yet the read succeeds because the
  // value itself ends at byte 10.
  EXPECT_THAT(read_in_chunks(object + " junk", 3, 10), IsOkAndHolds(Eq(object)));
  // Leading white space counts towards the limit: the value now ends at byte 11.
  EXPECT_THAT(read_in_chunks(" " + object, 4, 10), HasError(decoding_errc::json_too_large));
  EXPECT_THAT(read_in_chunks(object, 4, 9), HasError(decoding_errc::json_too_large));
  // An input that ends within the limit but mid-value is incomplete, not too large.
  EXPECT_THAT(read_in_chunks(object.substr(0, 5), 4, 9), HasError(decoding_errc::json_incomplete));
}

TEST(JsonRead, ReaderRepeatsItsErrorAndStopsAfterTheValue) {
  json_value_reader broken;
  EXPECT_THAT(broken.feed("[1,,"), HasError(decoding_errc::invalid_json));
  // These bytes cannot revive the reader, as the first error sticks for both feed and finish.
  EXPECT_THAT(broken.feed("2]"), HasError(decoding_errc::invalid_json));
  EXPECT_THAT(broken.finish(), HasError(decoding_errc::invalid_json));

  json_value_reader reader;
  EXPECT_THAT(reader.feed("[1"), IsOkAndHolds(false));
  EXPECT_THAT(reader.feed("]xx"), IsOkAndHolds(true));
  // Once the value is complete, feed keeps answering true and text that would be invalid JSON
  // changes nothing.
  EXPECT_THAT(reader.feed("not even looked at"), IsOkAndHolds(true));
  auto value = reader.finish();
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json(*value), "[1]");
}

TEST(JsonRead, InvalidUtf8AndUnpairedSurrogatesBecomeReplacementCharacters) {
  struct row {
    std::string input;
    std::string text;
  };
  // Broken UTF-8 gives one U+FFFD for each bad byte in these rows, so a cut-off E4 B8 becomes two
  // and an encoded surrogate, ED A0 80, three. In the first row the literal is split after \xFF
  // because the hex escape would otherwise swallow the b. An escaped backslash before ud83d makes
  // it plain text, not a surrogate.
  const row rows[] = {
      {"\"a\xFF"
       "b\"",
       "a\uFFFDb"},
      {"\"\xE4\xB8\"", "\uFFFD\uFFFD"},
      {"\"\xED\xA0\x80\"", "\uFFFD\uFFFD\uFFFD"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\uD83D\uDE00")", "\U0001F600"},
      {R"("x\ud83dy")", "x\uFFFDy"},
      {R"("\ud83d")", "\uFFFD"},
      {R"("\ude00\ud83d")", "\uFFFD\uFFFD"},
      {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\ud83d\u0041")", "\uFFFDA"},
      {R"("\ud83d\n")", "\uFFFD\n"},
      {R"("\ud83d\\")", "\uFFFD\\"},
      {R"("\\ud83d")", "\\ud83d"},
      {R"("\u00e9\u4e2d")", "\u00E9\u4E2D"},
      {R"("plain run \ud83d more \" and \ude00 end \ud83d\ude00")",
       "plain run \uFFFD more \" and \uFFFD end \U0001F600"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    // Small chunks cut inside an escape and between the two halves of a pair, so the reader must
    // carry a pending high surrogate from one feed to the next.
    for (std::size_t chunk = 1; chunk <= r.input.size(); ++chunk) {
      json_value_reader reader;
      for (std::size_t pos = 0; pos < r.input.size(); pos += chunk) {
        ASSERT_TRUE(reader.feed(std::string_view(r.input).substr(pos, chunk)));
      }
      auto value = reader.finish();
      ASSERT_TRUE(value) << chunk;
      const auto* text = value->if_string();
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string_view(text->data(), text->size()), r.text) << chunk;
    }
  }
}

TEST(JsonRead, KeysAreMadeValidAndRepeatedKeysKeepTheLastAtItsOwnPlace) {
  auto value = read_first_json_value(R"({"k\ud800":1,"a":1,"b":2,"a":3,"\u0061":4})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json(*value), "{\"k\uFFFD\":1,\"b\":2,\"a\":4}");
}

TEST(JsonRead, SingleValueTestAllowsOnlyWhiteSpaceAround) {
  struct row {
    std::string input;
    bool valid;
  };
  // Malformed UTF-8 and lone surrogates inside a string do not make a text invalid here, whereas a
  // vertical tab after the value does, since JSON does not count it as white space.
  const row rows[] = {
      {R"({"ok":true})", true},
      {" \r\n\t[1, 2]\n ", true},
      {"0", true},
      {"\"\xFF\"", true},
      {R"("\udc00")", true},
      {"", false},
      {" ", false},
      {"{} {}", false},
      {"{}x", false},
      {"1 2", false},
      {"{\"a\":1}\v", false},
      {"\xEF\xBB\xBF{}", false},  // a byte-order mark is not JSON white space
      {R"({"a":)", false},
      {"nan", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(is_single_json_value(r.input), r.valid);
  }
}

TEST(JsonRead, NestingIsBounded) {
  // Exactly max_json_depth arrays are open at the deepest point, and the extra pair of brackets
  // below goes one beyond.
  const std::string deep_ok = std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
  const std::string too_deep = "[" + deep_ok + "]";
  EXPECT_TRUE(read_first_json_value(deep_ok));
  EXPECT_TRUE(is_single_json_value(deep_ok));
  EXPECT_THAT(read_first_json_value(too_deep), HasError(decoding_errc::invalid_json));
  EXPECT_FALSE(is_single_json_value(too_deep));
}

}  // namespace
}  // namespace clipboard_host::core
