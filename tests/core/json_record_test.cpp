#include "clipboard-host/core/json_record.hpp"

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/json_record_decoder.hpp"
#include "tests/support/result_matchers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace clipboard_host::core {
namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOk;

// A member type of the test's own: it takes any value and notes what came.
struct shape {
  std::string kind;  // empty while no value came
  // Bytes for a string, elements for a container; numbers and flags leave it unchanged.
  std::size_t size = 0;
};

}  // namespace

// Specialized in clipboard_host::core itself, since a specialization cannot be declared inside the
// nested unnamed namespace; that is why the namespace is closed above and opened again below. It
// also has to come before request_json, which uses the leaf for `Entry`. A null calls none of
// these functions, so `kind` stays empty.
template <>
struct json_leaf<shape> {
  // Keeps only the length, so nothing refers to `text` after the call.
  static result<void> on_text(shape& out, std::string_view text) {
    out.kind = "string";
    out.size = text.size();
    return {};
  }
  // Takes the number as it was written and not its value, so 1.0 would be noted as "number 1.0".
  static result<void> on_number(shape& out, const json_number& number) {
    out.kind = "number " + std::string(number.literal);
    return {};
  }
  static result<void> on_bool(shape& out, bool) {
    out.kind = "bool";
    return {};
  }
  // Called when the container opens, before its size is known; on_container_end adds the size. For
  // [0,"x"] `kind` becomes "array" first and `size` 2 afterwards.
  static result<void> on_container(shape& out, bool is_array) {
    out.kind = is_array ? "array" : "object";
    return {};
  }
  // Returns nothing, so a container can be refused only when it opens.
  static void on_container_end(shape& out, std::size_t size) { out.size = size; }
};

namespace {

struct monitor {
  std::string Name;
  std::string Kind;
};

// Mixes plain members, a list of records, a member that takes any JSON type and an optional list,
// so one table reaches the different ways a value is stored.
struct request {
  std::int64_t Since = 0;
  // Its items are records, so the key needs monitor_json as a third entry in request_json.
  std::vector<monitor> Monitors;
  bool Upstream = false;
  std::string FailReason;
  instant Received;
  shape Entry;
  // Optional, to tell a missing or null list from an empty one; a plain vector such as Monitors is
  // empty in both cases.
  std::optional<std::vector<std::int64_t>> Ids;
};

// Lets failed expectations print a decoded result.
std::ostream& operator<<(std::ostream& out, const request& r) {
  return out << "request since " << r.Since << " with " << r.Monitors.size() << " monitors";
}

// Must stay above request_json: objects at namespace scope in one source file are initialized in
// the order of their definitions, and request_json takes this one as an argument.
const json_record<monitor> monitor_json{
    {"name", &monitor::Name},
    {"kind", &monitor::Kind},
};

const json_record<request> request_json{
    {"since", &request::Since},
    {"monitors", &request::Monitors, monitor_json},
    {"is_upstream", &request::Upstream},
    {"fail_reason", &request::FailReason},
    {"received_at", &request::Received},
    {"entry_id", &request::Entry},
    {"ids", &request::Ids},
};

// A parse error is passed on as the result's error, so the expectations need only look at one
// result for both steps.
result<request> decode(std::string_view text) {
  auto value = read_first_json_value(text);
  if (!value) return value.error();
  return decode_record(*value, request_json);
}

TEST(JsonRecord, KeysMatchUnderSimpleCaseFoldingOfTheWholeKey) {
  struct row {
    std::string key;
    std::string field;
    bool matches;
  };
  const row rows[] = {
      {"since", "since", true},
      {"SINCE", "since", true},
      {"SiNcE", "since", true},
      {"\u017Fince", "since", true},  // LONG S folds to s
      {"\u017FINCE", "Since", true},
      {"\u212Aind", "kind", true},  // KELVIN SIGN folds to k
      {"\u212AIND", "KIND", true},
      {"FAIL_REASON", "fail_reason", true},
      {"failReason", "fail_reason", false},
      {"fail-reason", "fail_reason", false},
      {"fail_reason", "fail-reason", false},
      {"since ", "since", false},
      {"sinc", "since", false},
      {"\u017F", "k", false},
      {"\u0130d", "id", false},   // dotted capital I has no simple folding to i
      {"\u0131d", "id", false},   // nor has dotless i
      {"s\xFF", "s\xFF", false},  // an invalid byte never matches
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.key + " / " + r.field);
    EXPECT_EQ(json_key_matches(r.key, r.field), r.matches);
  }
}

TEST(JsonRecord, DecodesDeclaredFieldsIgnoringUnknownKeys) {
  const auto decoded =
      decode(R"({"SINCE":17,"monitors":[{"Name":"Ann","KIND":"direct"},{"name":"Bo"}],)"
             R"("unknown":{"deep":[1,{"x":null}]},"Is_Upstream":true,"FAIL_REASON":"wait",)"
             R"("received_at":"2024-03-01T12:34:56.5Z","entry_id":[0,"x"],"ids":[4,5]})");
  // Stops the test on an error, since the lines below dereference the result.
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(decoded->Since, 17);
  ASSERT_EQ(decoded->Monitors.size(), 2U);
  EXPECT_EQ(decoded->Monitors[0].Name, "Ann");
  EXPECT_EQ(decoded->Monitors[0].Kind, "direct");
  EXPECT_EQ(decoded->Monitors[1].Name, "Bo");
  // The second item has no "kind" and must not take over "direct" from the first.
  EXPECT_EQ(decoded->Monitors[1].Kind, "");
  EXPECT_TRUE(decoded->Upstream);
  EXPECT_EQ(decoded->FailReason, "wait");
  // The half second of 12:34:56.5 shows as the final 500 milliseconds.
  EXPECT_EQ(decoded->Received.unix_milliseconds(), 1709296496500);
  EXPECT_EQ(decoded->Entry.kind, "array");
  // `Entry` got [0,"x"]: the elements may have different types, and only their number is kept.
  EXPECT_EQ(decoded->Entry.size, 2U);
  // Comparing the optional with a vector is true only when it holds a list, so has_value needs no
  // check of its own.
  EXPECT_EQ(decoded->Ids, (std::vector<std::int64_t>{4, 5}));
}

TEST(JsonRecord, MissingKeysAndNullsLeaveZeroValues) {
  // An empty object and an object with every key set to null must give the same record.
  for (const std::string text :
       {"{}", R"({"since":null,"monitors":null,"is_upstream":null,"fail_reason":null,)"
              R"("received_at":null,"entry_id":null,"ids":null})"}) {
    SCOPED_TRACE(text);
    const auto decoded = decode(text);
    ASSERT_THAT(decoded, IsOk());
    EXPECT_EQ(decoded->Since, 0);
    EXPECT_TRUE(decoded->Monitors.empty());
    EXPECT_FALSE(decoded->Upstream);
    EXPECT_EQ(decoded->FailReason, "");
    EXPECT_TRUE(decoded->Received.is_zero());
    EXPECT_EQ(decoded->Entry.kind, "");
    EXPECT_FALSE(decoded->Ids.has_value());
  }
  // A null element still counts as an item, so two monitors come out and the first one has empty
  // members.
  const auto with_null_item = decode(R"({"monitors":[null,{"name":"A"}],"ids":[]})");
  ASSERT_THAT(with_null_item, IsOk());
  ASSERT_EQ(with_null_item->Monitors.size(), 2U);
  EXPECT_EQ(with_null_item->Monitors[0].Name, "");
  // Here the optional holds a list with no items, unlike the null case above, where it holds none.
  EXPECT_EQ(with_null_item->Ids, std::vector<std::int64_t>{});
}

TEST(JsonRecord, LastKeyWinsAcrossLetterCases) {
  // A later list replaces the earlier one and is neither appended nor merged: the monitors a and b
  // make way for a single item. Inside that item "NAME" and "name" follow the same rule, so d wins
  // over c.
  const auto decoded =
      decode(R"({"since":1,"SINCE":2,"since":3,"monitors":[{"name":"a"},{"name":"b"}],)"
             R"("Monitors":[{"NAME":"c","name":"d"}]})");
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(decoded->Since, 3);
  ASSERT_EQ(decoded->Monitors.size(), 1U);
  EXPECT_EQ(decoded->Monitors[0].Name, "d");

  // Without an exact repeat, the later spelling alone decides.
  const auto later_case_variant = decode(R"({"since":1,"Since":2})");
  ASSERT_THAT(later_case_variant, IsOk());
  EXPECT_EQ(later_case_variant->Since, 2);
}

TEST(JsonRecord, IntegersMustBeWrittenWithoutFractionOrExponentAndFit) {
  struct row {
    // Kept as text so that the spelling reaches the parser unchanged; a C++ number could not tell
    // 1.0 from 1.
    std::string number;
    std::optional<std::int64_t> value;  // empty: invalid_integer
  };
  // The two limits of the 64-bit range decode and their neighbours one step outside fail.
  // 18446744073709551616 is 2 to the power of 64 and must fail as well, not wrap around to 0. The
  // exponent is refused in either letter case, even in 1E0, which equals 1.
  const row rows[] = {
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"1E0", std::nullopt},
      {"-0.0", std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.number);
    // Puts the number in bare: "1.0" makes {"since":1.0}.
    const auto decoded = decode(R"({"since":)" + r.number + "}");
    if (r.value) {
      ASSERT_THAT(decoded, IsOk());
      EXPECT_EQ(decoded->Since, *r.value);
    } else {
      EXPECT_THAT(decoded, HasError(decoding_errc::invalid_integer));
    }
  }
}

// One signed and one unsigned member of different widths, so that each range is seen to come from
// the member's own type.
struct ports {
  int Port = 0;
  std::uint16_t Short = 0;
};

std::ostream& operator<<(std::ostream& out, const ports& p) {
  return out << "ports " << p.Port << " " << p.Short;
}

TEST(JsonRecord, NarrowIntegerFieldsRefuseValuesThatDoNotFit) {
  const json_record<ports> ports_json{{"port", &ports::Port}, {"short", &ports::Short}};
  // Negative values are fine for the signed member, and 65535 is the largest value the 16-bit one
  // can hold.
  auto fits = read_first_json_value(R"({"port":-5,"short":65535})");
  ASSERT_TRUE(fits);
  const auto decoded = decode_record(*fits, ports_json);
  ASSERT_THAT(decoded, IsOk());
  EXPECT_EQ(decoded->Port, -5);
  EXPECT_EQ(decoded->Short, 65535);

  // Each value is just outside its member's range: 2147483648 is one more than a 32-bit int holds,
  // 65536 one more than 16 bits hold, and -1 is below zero. They are refused, neither cut off nor
  // clamped.
  for (const std::string text :
       {R"({"port":2147483648})", R"({"short":65536})", R"({"short":-1})"}) {
    SCOPED_TRACE(text);
    auto value = read_first_json_value(text);
    ASSERT_TRUE(value);
    EXPECT_THAT(decode_record(*value, ports_json), HasError(decoding_errc::invalid_integer));
  }
}

TEST(JsonRecord, WrongTypesFailTheDecode) {
  struct row {
    std::string text;
    decoding_errc error;
  };
  // An error deep inside fails the whole decode, as with a monitor whose name is a number. In
  // `ids` the text "2" is a wrong type, but 1.5 has the right type and the wrong form, hence
  // invalid_integer. The same split separates a number given as a time from a text that is no
  // time.
  const row rows[] = {
      {"[]", decoding_errc::wrong_json_type},
      {R"("since")", decoding_errc::wrong_json_type},
      {R"({"since":"5"})", decoding_errc::wrong_json_type},
      {R"({"since":true})", decoding_errc::wrong_json_type},
      {R"({"fail_reason":5})", decoding_errc::wrong_json_type},
      {R"({"fail_reason":["x"]})", decoding_errc::wrong_json_type},
      {R"({"is_upstream":0})", decoding_errc::wrong_json_type},
      {R"({"is_upstream":"false"})", decoding_errc::wrong_json_type},
      {R"({"monitors":{"name":"a"}})", decoding_errc::wrong_json_type},
      {R"({"monitors":["a"]})", decoding_errc::wrong_json_type},
      {R"({"monitors":[{"name":1}]})", decoding_errc::wrong_json_type},
      {R"({"ids":[1,"2"]})", decoding_errc::wrong_json_type},
      {R"({"ids":[1.5]})", decoding_errc::invalid_integer},
      {R"({"received_at":1709296496})", decoding_errc::wrong_json_type},
      {R"({"received_at":"yesterday"})", decoding_errc::invalid_timestamp},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_THAT(decode(r.text), HasError(r.error));
  }
}

struct message {
  std::string Content;
};
struct choice {
  message Message;
};
// A list of records that each hold another record, with the outermost list optional.
struct answer {
  std::optional<std::vector<choice>> Choices;
};

std::ostream& operator<<(std::ostream& out, const answer& a) {
  // Prints 0 for a missing list as well as an empty one, so the output of a failure does not tell
  // them apart.
  return out << "answer with " << (a.Choices ? a.Choices->size() : 0) << " choices";
}

TEST(JsonRecord, NestedRecordsAndOptionalListsTellAbsentFromEmpty) {
  // Built from the inside out, since each table takes the one below it as an argument.
  const json_record<message> message_json{{"content", &message::Content}};
  const json_record<choice> choice_json{{"message", &choice::Message, message_json}};
  const json_record<answer> answer_json{{"choices", &answer::Choices, choice_json}};

  struct row {
    std::string text;
    std::optional<std::size_t> choices;  // empty: no list
  };
  // The last row counts an empty object as a choice of its own, so its size is 2 although only one
  // has a message.
  const row rows[] = {
      {"{}", std::nullopt},
      {R"({"choices":null})", std::nullopt},
      {R"({"choices":[]})", 0},
      {R"({"choices":[{"message":{"content":"hi"}},{}]})", 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    auto value = read_first_json_value(r.text);
    ASSERT_TRUE(value);
    auto decoded = decode_record(*value, answer_json);
    ASSERT_TRUE(decoded);
    // Compared before the sizes, because an absent list has no size to read.
    ASSERT_EQ(decoded->Choices.has_value(), r.choices.has_value());
    if (r.choices) {
      EXPECT_EQ(decoded->Choices->size(), *r.choices);
    }
  }
  // Case folding applies at each level, here to "Choices", "MESSAGE" and "Content".
  auto with_content = read_first_json_value(R"({"Choices":[{"MESSAGE":{"Content":"hi"}}]})");
  ASSERT_TRUE(with_content);
  auto decoded = decode_record(*with_content, answer_json);
  // Guards the access to the first choice below, which needs both a list and an item.
  ASSERT_TRUE(decoded && decoded->Choices && !decoded->Choices->empty());
  EXPECT_EQ((*decoded->Choices)[0].Message.Content, "hi");

  // A text where a record is expected is a wrong type, also below an optional list.
  auto wrong = read_first_json_value(R"({"choices":[{"message":"hi"}]})");
  ASSERT_TRUE(wrong);
  EXPECT_THAT(decode_record(*wrong, answer_json), HasError(decoding_errc::wrong_json_type));
}

struct reply {
  std::optional<message> Quoted;
};

std::ostream& operator<<(std::ostream& out, const reply& r) {
  return out << (r.Quoted ? "reply quoting " + r.Quoted->Content : "reply quoting nothing");
}

TEST(JsonRecord, AnOptionalRecordIsFilledByAnObjectAlone) {
  const json_record<message> message_json{{"content", &message::Content}};
  const json_record<reply> reply_json{{"quoted", &reply::Quoted, message_json}};
  struct row {
    std::string text;
    std::optional<std::string> content;  // empty: no record
  };
  const row rows[] = {
      {"{}", std::nullopt},
      {R"({"quoted":null})", std::nullopt},
      {R"({"quoted":{}})", ""},
      {R"({"quoted":{"content":"hi"}})", "hi"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    auto value = read_first_json_value(r.text);
    ASSERT_TRUE(value);
    auto decoded = decode_record(*value, reply_json);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->Quoted.has_value(), r.content.has_value());
    if (r.content) {
      EXPECT_EQ(decoded->Quoted->Content, *r.content);
    }
  }
  auto wrong = read_first_json_value(R"({"quoted":"hi"})");
  ASSERT_TRUE(wrong);
  EXPECT_THAT(decode_record(*wrong, reply_json), HasError(decoding_errc::wrong_json_type));
}

TEST(JsonRecord, LenientModeKeepsDecodingAndLeavesWrongMembersUnchanged) {
  struct session {
    std::string Directory;
    std::int64_t Port = 0;
    std::string Token;
  };
  const json_record<session> session_json{
      {"Directory", &session::Directory},
      {"Port", &session::Port},
      {"Token", &session::Token},
  };
  // Both spellings of the port fail, "8080" for its type and 1.0 for its form, so the member stays
  // 0. For the token the good value comes first, and the wrong 7 after it leaves "abc" in place.
  auto value = read_first_json_value(
      R"({"directory":"C:\\app","Port":"8080","TOKEN":"abc","port":1.0,"Token":7})");
  ASSERT_TRUE(value);
  // Gives the record itself and not a result, so there is no error to check.
  const session decoded = decode_record_leniently(*value, session_json);
  EXPECT_EQ(decoded.Directory, "C:\\app");
  EXPECT_EQ(decoded.Port, 0);
  EXPECT_EQ(decoded.Token, "abc");

  // With no object there are no keys to decode, and the members keep their initial values.
  auto not_an_object = read_first_json_value("[1]");
  ASSERT_TRUE(not_an_object);
  EXPECT_EQ(decode_record_leniently(*not_an_object, session_json).Directory, "");
}

}  // namespace
}  // namespace clipboard_host::core
