// The record rules as one table, each row decoded by the one decoder from a stream (at every
// chunk size, each chunk overwritten once fed) and from a value read first, so that every
// record of the system, whichever way it arrives, decodes by the same rules.
#include "clipboard-host/core/json_record_decoder.hpp"

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/json_record.hpp"
#include "tests/support/result_matchers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace clipboard_host::core {
namespace {

using clipboard_host::testing::IsOk;

// The members cover text, signed and narrow integers, a flag, a time, a list and a json_text. The
// initial values matter: a key that is missing, null or leniently skipped leaves them standing,
// and the expected lines in the tables spell them out.
struct sample {
  std::int64_t Since = 0;
  std::string Name;
  bool Flag = false;
  // A default instant does not print as 0: unix_milliseconds() gives -62135596800000 for it, which
  // is why that number stands in the rows that set no time.
  instant At;
  std::vector<std::int64_t> Ids;
  // Narrower than the integer in the JSON may be, so the range is checked against this type: 65535
  // decodes, while 65536 and -1 are invalid_integer.
  std::uint16_t Port = 0;
  // describe reads it through view() only after the chunks were overwritten, so a text still
  // pointing into a chunk would show up as '#'.
  json_text Note;
};

// The keys stand here in lower case, but the rows also spell them "NAME" or "PoRt", because
// matching folds the case on both sides.
const json_record<sample> sample_json{
    {"since", &sample::Since}, {"name", &sample::Name}, {"flag", &sample::Flag},
    {"at", &sample::At},       {"ids", &sample::Ids},   {"port", &sample::Port},
    {"note", &sample::Note},
};

// The record in one line, or the error's message.
std::string describe(const sample& s) {
  std::string out = "since=" + std::to_string(s.Since) + " name=" + s.Name +
                    " flag=" + (s.Flag ? "1" : "0") +
                    " at=" + std::to_string(s.At.unix_milliseconds()) + " ids=";
  // The comma goes before every item but the first, so {1, 0, 3} prints as "1,0,3" and an empty
  // list leaves nothing after "ids=".
  for (std::size_t i = 0; i < s.Ids.size(); ++i) {
    out += (i > 0 ? "," : "") + std::to_string(s.Ids[i]);
  }
  out += " port=" + std::to_string(s.Port) + " note=" + std::string(s.Note.view());
  return out;
}

// Values and failures both become plain strings, so a row can hold either one and a single
// EXPECT_EQ compares it.
std::string describe(const result<sample>& decoded) {
  return decoded ? describe(*decoded) : decoded.error().message();
}

// Decodes `text` from a stream in chunks of `chunk` bytes; each chunk is overwritten once fed,
// as a socket's buffer is, so a member still pointing into one reads the wrong bytes.
std::string decode_streamed(std::string_view text, std::size_t chunk, json_decode_options options) {
  // The order of calls is feed until it returns true or an error, then finish, and record only
  // after finish succeeded.
  json_record_reader<sample> reader(sample_json, options);
  std::string piece;
  // `chunk` must be at least 1, or `pos` would never advance. substr shortens the last piece by
  // itself when fewer bytes are left.
  for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
    // A copy, so that overwriting the piece leaves `text` whole for the next chunk.
    piece.assign(text.substr(pos, chunk));
    auto fed = reader.feed(piece);
    // Done before the result is looked at, so the bytes are gone by the time the next chunk,
    // finish or record() could read them.
    std::fill(piece.begin(), piece.end(), '#');
    if (!fed) return fed.error().message();
    // True means the value has ended, and later chunks are not fed. Bytes after the value still
    // reach the reader when they share a chunk with its end, as with the largest chunk sizes.
    if (*fed) break;
  }
  // Input that stops too early shows only here, since feed cannot know that no further chunk will
  // come.
  if (auto finished = reader.finish(); !finished) return finished.error().message();
  return describe(reader.record());
}

// Reading the whole value first reduces repeated exact keys to the last one before any member is
// decoded, so a strict result from here is compared with the last_only expectation.
std::string decode_from_value(std::string_view text, decode_mode mode) {
  auto value = read_first_json_value(text);
  if (!value) return value.error().message();
  // Lenient decoding hands back a plain sample and no result, as wrong members are no error there;
  // this picks the other overload of describe.
  if (mode == decode_mode::lenient) return describe(decode_record_leniently(*value, sample_json));
  return describe(decode_record(*value, sample_json));
}

// What describe prints for an untouched sample; it has to change together with the members'
// initial values and the format in describe.
const std::string zero = "since=0 name= flag=0 at=-62135596800000 ids= port=0 note=";
// The messages are taken from the error codes, so rewording one does not break the tables.
const std::string wrong_type = make_error_code(decoding_errc::wrong_json_type).message();
const std::string bad_integer = make_error_code(decoding_errc::invalid_integer).message();
const std::string bad_time = make_error_code(decoding_errc::invalid_timestamp).message();

// One JSON text and the line or error message that describe should give for it, with a second
// expectation for texts where repeated keys make the two ways of reading differ.
struct row {
  std::string text;
  // Each member in turn, from a stream.
  std::string each_in_turn;
  // As a value read first gives it, from a value and from a stream read with last_key_counts; the
  // same as each_in_turn when empty.
  std::string last_only = {};
};

void run_strict(const row& r) {
  SCOPED_TRACE(r.text);
  const std::string& as_value = r.last_only.empty() ? r.each_in_turn : r.last_only;
  EXPECT_EQ(decode_from_value(r.text, decode_mode::strict), as_value);
  for (std::size_t chunk = 1; chunk <= r.text.size(); ++chunk) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    EXPECT_EQ(decode_streamed(r.text, chunk, {}), r.each_in_turn);
    EXPECT_EQ(decode_streamed(r.text, chunk, {.mode = decode_mode::last_key_counts}), as_value);
  }
}

TEST(JsonRecordDecoder, KeysMatchWholeUnderCaseFoldingAndUnknownKeysAreSkipped) {
  const row rows[] = {
      {R"({"since":5,"NAME":"a","Flag":true,"PoRt":80})",
       "since=5 name=a flag=1 at=-62135596800000 ids= port=80 note="},
      {"{\"\xC5\xBFince\":5}", "since=5 name= flag=0 at=-62135596800000 ids= port=0 note="},
      {R"({"na-me":"a","name_":"b","nam":"c","names":"d"})", zero},
      {R"({"other":{"since":1,"x":[1,{"name":"no"}]},"deep":[[["name"]]],"since":2})",
       "since=2 name= flag=0 at=-62135596800000 ids= port=0 note="},
      {R"({"n\u0061me":"escaped key"})",
       "since=0 name=escaped key flag=0 at=-62135596800000 ids= port=0 note="},
  };
  for (const row& r : rows) run_strict(r);
}

TEST(JsonRecordDecoder, NullsAndMissingKeysLeaveZeroValues) {
  // A null inside a list is not dropped: it takes its place as a zero item, so [1,null,3] becomes
  // 1,0,3.
  const row rows[] = {
      {"{}", zero},
      {R"({"since":null,"name":null,"flag":null,"at":null,"ids":null,"port":null,"note":null})",
       zero},
      {R"({"ids":[1,null,3]})", "since=0 name= flag=0 at=-62135596800000 ids=1,0,3 port=0 note="},
  };
  for (const row& r : rows) run_strict(r);
}

TEST(JsonRecordDecoder, WrongTypesFailAndIntegersMustBeWrittenAsSuch) {
  // The type is checked before the content: a number for `at` is a wrong type, while a text that
  // is no time is a bad timestamp. Integers go by how they are written, so 1.0 and 1e3 fail
  // although they are whole, and -0 gives 0. The offset is subtracted: 12:34:56.5+01:00 is
  // 11:34:56.5 UTC, or 1709292896500.
  const row rows[] = {
      {"[]", wrong_type},
      {"null", wrong_type},
      {R"("text")", wrong_type},
      {R"({"since":"5"})", wrong_type},
      {R"({"since":true})", wrong_type},
      {R"({"since":[5]})", wrong_type},
      {R"({"name":5})", wrong_type},
      {R"({"name":{"a":"b"}})", wrong_type},
      {R"({"flag":0})", wrong_type},
      {R"({"ids":{"0":1}})", wrong_type},
      {R"({"ids":[1,"2"]})", wrong_type},
      {R"({"note":false})", wrong_type},
      {R"({"at":1709296496})", wrong_type},
      {R"({"at":"yesterday"})", bad_time},
      {R"({"since":1.0})", bad_integer},
      {R"({"since":1e3})", bad_integer},
      {R"({"since":-0.0})", bad_integer},
      {R"({"since":9223372036854775808})", bad_integer},
      {R"({"since":-9223372036854775809})", bad_integer},
      {R"({"port":65536})", bad_integer},
      {R"({"port":-1})", bad_integer},
      {R"({"since":-0,"port":65535,"ids":[9223372036854775807,-9223372036854775808]})",
       "since=0 name= flag=0 at=-62135596800000 ids=9223372036854775807,-9223372036854775808 "
       "port=65535 note="},
      {R"({"at":"2024-03-01T12:34:56.5+01:00"})",
       "since=0 name= flag=0 at=1709292896500 ids= port=0 note="},
  };
  for (const row& r : rows) run_strict(r);
}

TEST(JsonRecordDecoder, RepeatedKeysEachInTurnOrOnlyTheLastOfAnExactSpelling) {
  // In the row with "NAME":"b","name":"a","name":null, taking each in turn sets b, then a, and the
  // null leaves a. With last_only the null replaces "a" outright, so only b is left to set. The
  // last row shows that the survivor counts at its later place: "name":"c" still comes after
  // "NAME":"b".
  const row rows[] = {
      // The last key wins, whatever its letter case.
      {R"({"since":1,"SINCE":2,"Since":3})",
       "since=3 name= flag=0 at=-62135596800000 ids= port=0 note="},
      {R"({"ids":[1,2],"IDS":[3]})", "since=0 name= flag=0 at=-62135596800000 ids=3 port=0 note="},
      // A null after a value leaves it, unless it replaces it as the same exact key.
      {R"({"since":1,"since":null})",
       "since=1 name= flag=0 at=-62135596800000 ids= port=0 note=", zero},
      {R"({"since":1,"SINCE":null})", "since=1 name= flag=0 at=-62135596800000 ids= port=0 note="},
      // A wrong type fails at once, unless the same exact key replaces it later.
      {R"({"since":"x","since":1})", wrong_type,
       "since=1 name= flag=0 at=-62135596800000 ids= port=0 note="},
      {R"({"since":"x","SINCE":1})", wrong_type},
      {R"({"NAME":"b","name":"a","name":null})",
       "since=0 name=a flag=0 at=-62135596800000 ids= port=0 note=",
       "since=0 name=b flag=0 at=-62135596800000 ids= port=0 note="},
      {R"({"name":"a","NAME":"b","name":"c"})",
       "since=0 name=c flag=0 at=-62135596800000 ids= port=0 note="},
  };
  for (const row& r : rows) run_strict(r);
}

TEST(JsonRecordDecoder, TextsAreValidAndOnlyTheFirstValueIsRead) {
  // A lone surrogate escape and an invalid byte each become one U+FFFD, while a proper pair joins
  // into one character. The literal with \xFF is split because the b after it would otherwise be
  // read as a further hex digit. In the last row neither the second object nor the text after it
  // counts as an error.
  const row rows[] = {
      {R"({"name":"a\ud800b","note":"x\udc00"})",
       "since=0 name=a\uFFFDb flag=0 at=-62135596800000 ids= port=0 note=x\uFFFD"},
      {"{\"name\":\"a\xFF"
       "b\"}",
       "since=0 name=a\uFFFDb flag=0 at=-62135596800000 ids= port=0 note="},
      {R"({"name":"\ud83d\ude00 \u00e9\n","note":"\"q\" \\"})",
       "since=0 name=\U0001F600 \u00e9\n flag=0 at=-62135596800000 ids= port=0 note=\"q\" \\"},
      {R"({"since":7} {"since":8} not json)",
       "since=7 name= flag=0 at=-62135596800000 ids= port=0 note="},
  };
  for (const row& r : rows) run_strict(r);
}

TEST(JsonRecordDecoder, LenientDecodingLeavesOnlyTheWrongMembersUnchanged) {
  struct lenient_row {
    std::string text;
    std::string decoded;
  };
  // A list with one wrong item is given up as a whole: [1,"2"] does not leave 1 behind, and
  // [6,{"a":[1]},7] leaves the earlier 5 in place. Decoding goes on behind the skipped value, so
  // `name` is still set. A text that is no object at all gives the zero record without an error.
  const lenient_row rows[] = {
      {R"({"since":"x","name":"a","port":1.5,"flag":true})",
       "since=0 name=a flag=1 at=-62135596800000 ids= port=0 note="},
      {R"({"since":4,"since":"x","ids":[1,"2"],"ids2":[]})",
       "since=4 name= flag=0 at=-62135596800000 ids= port=0 note="},
      {R"({"ids":[5],"ids":[6,{"a":[1]},7],"name":"after"})",
       "since=0 name=after flag=0 at=-62135596800000 ids=5 port=0 note="},
      {"[1,2]", zero},
      {"null", zero},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    for (std::size_t chunk = 1; chunk <= r.text.size(); ++chunk) {
      // Repeated keys are taken in turn here, which is why "since":4 survives the wrong "x" after
      // it.
      EXPECT_EQ(decode_streamed(r.text, chunk, {.mode = decode_mode::lenient}), r.decoded) << chunk;
    }
  }
  // From a value, where repeated exact keys were already reduced to the last.
  EXPECT_EQ(decode_from_value(R"({"since":"x","name":"a","ids":[1,"2"]})", decode_mode::lenient),
            "since=0 name=a flag=0 at=-62135596800000 ids= port=0 note=");
}

TEST(JsonRecordDecoder, TheValueMustEndWithinTheLimit) {
  const std::string text = R"({"since":1})";
  // The limit counts up to the value's end, not the bytes fed: the value has 11 bytes, and in
  // chunks of 3 the fourth chunk brings a twelfth byte without harm.
  EXPECT_EQ(decode_streamed(text + " junk", 3, {.limit = text.size()}),
            "since=1 name= flag=0 at=-62135596800000 ids= port=0 note=");
  // One byte less, 10, and the closing brace lies beyond the limit.
  EXPECT_EQ(decode_streamed(text, 3, {.limit = text.size() - 1}),
            make_error_code(decoding_errc::json_too_large).message());
  // Cut to {"sin, inside a key.
  EXPECT_EQ(decode_streamed(text.substr(0, 5), 3, {}),
            make_error_code(decoding_errc::json_incomplete).message());
}

// A list handed over item by item: each item's texts still point into the chunk they came in
// while the callback runs, and the items are reset between elements.
struct line {
  // Valid only during on_item, so the callback has to copy what it keeps.
  json_text Text;
  std::int64_t Number = 0;
};
struct page {
  // Notes the order of the calls: on_list when the list starts, then on_item for each element. An
  // error returned by on_item ends the decode.
  struct collector final : json_each<line> {
    result<void> on_item(line& item) override {
      // Builds an owned string, since the chunk is overwritten right after the feed that made this
      // call.
      seen.push_back(std::string(item.Text.view()) + "/" + std::to_string(item.Number));
      // Checked after the item was noted, so a refused item still appears in `seen`.
      if (item.Number < 0) return decoding_errc::invalid_integer;
      return {};
    }
    void on_list() override { seen.push_back("list"); }
    std::vector<std::string> seen;
  };
  collector Lines;
};

TEST(JsonRecordDecoder, EachListHandsOverItemsOneByOne) {
  const json_record<line> line_json{{"text", &line::Text}, {"number", &line::Number}};
  // The third entry tells the list how to decode each item; the callbacks come from the collector
  // member itself.
  const json_record<page> page_json{{"lines", &page::Lines, line_json}};
  // A null element is handed over too, as "/0". The item after it has no text and must show "/3",
  // which proves that "first" does not linger from an earlier element.
  const std::string text =
      R"({"lines":[{"text":"first","number":1},null,{"number":3},{"TEXT":"f\u00fcnf","number":5}]})";
  for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    // A new page for each chunk size, because `seen` only grows.
    page record;
    json_record_stream stream(page_json, &record, {});
    std::string piece;
    for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
      piece.assign(text.substr(pos, chunk));
      // Tests that the feed succeeded, not that the value has ended, so it also holds for the
      // first chunks.
      ASSERT_TRUE(stream.feed(piece));
      std::fill(piece.begin(), piece.end(), '#');
    }
    ASSERT_THAT(stream.finish(), IsOk());
    EXPECT_EQ(record.Lines.seen,
              (std::vector<std::string>{"list", "first/1", "/0", "/3", "f\u00fcnf/5"}));
  }
  // The refusal of -1 fails the feed itself, and the item with number 2 in the same chunk is no
  // longer handed over.
  page refused;
  json_record_stream stream(page_json, &refused, {});
  EXPECT_FALSE(stream.feed(R"({"lines":[{"number":-1},{"number":2}]})"));
  EXPECT_EQ(refused.Lines.seen, (std::vector<std::string>{"list", "/-1"}));
}

}  // namespace
}  // namespace clipboard_host::core
