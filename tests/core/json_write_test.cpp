/*
 * Checks the exact text produced by the string escaper, the writers of whole values and the
 * streaming json_writer. append_json_string shows the escaping rules by themselves, and the other
 * writers are then expected to apply them to keys and nested texts. Output is also given to the
 * JSON reader, to show that it is valid and yields the original string again.
 */
#include "clipboard-host/core/json_write.hpp"

#include "clipboard-host/core/json_read.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clipboard_host::core {
namespace {

TEST(JsonWrite, EscapesExactlyTheHouseSet) {
  struct row {
    std::string text;
    std::string json;
  };
  const row rows[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\b\f\x1f\x7f", 6), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\x7f\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\u2027\u2028\u2029\u202A", "\"\u2027\\u2028\\u2029\u202A\""},
      {"\u00E9\u4E2D\U0001F600\uFFFD", "\"\u00E9\u4E2D\U0001F600\uFFFD\""},
      {"a\xFF"
       "b\xE4\xB8",
       "\"a\uFFFDb\uFFFD\uFFFD\""},
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
      // Plain runs of ASCII and other text between every kind of escape.
      {"ab\u4E2D\u2028cd<ef\xFFgh\"i\u4E2D", "\"ab\u4E2D\\u2028cd\\u003cef\uFFFDgh\\\"i\u4E2D\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.json);
    std::string out;
    append_json_string(out, r.text);
    EXPECT_EQ(out, r.json);
    EXPECT_TRUE(is_single_json_value(out));
  }
}

TEST(JsonWrite, WritesValuesCompactlyInInsertionOrder) {
  boost::json::object record;
  record["status"] = "ok";
  record["messages"] = boost::json::array{
      boost::json::object{{"id", "w.42"}, {"created", -1}, {"big", 18446744073709551615ULL}},
  };
  // The whole number 1.0 is written as 1, without its fraction.
  record["flags"] = boost::json::array{true, false, nullptr, 1.5, 1.0};
  record["a<b"] = "x";
  EXPECT_EQ(write_json(record),
            R"({"status":"ok","messages":[{"id":"w.42","created":-1,"big":18446744073709551615}],)"
            R"("flags":[true,false,null,1.5,1],"a\u003cb":"x"})");
  // The answer form differs from write_json by the newline at the end.
  EXPECT_EQ(write_json_answer(boost::json::object{}), "{}\n");
  // JSON has no infinity, so null takes its place.
  EXPECT_EQ(write_json(std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWrite, StreamingWriterPlacesSeparators) {
  json_writer writer;
  // The caller never writes a comma: the writer has to put one between members and items, but none
  // after an opening bracket or in an empty container.
  writer.begin_object()
      .key("messages")
      .begin_array()
      .begin_object()
      .key("id")
      .string("a&b")
      .key("created")
      .integer(5)
      .end_object()
      .begin_object()
      .end_object()
      .end_array()
      .key("raw")
      .value(boost::json::array{1, "x"})
      .key("empty")
      .begin_array()
      .end_array()
      .key("on")
      .boolean(true)
      .key("none")
      .null()
      .key("status")
      .string("ok")
      .end_object();
  EXPECT_EQ(writer.take_answer(),
            R"({"messages":[{"id":"a\u0026b","created":5},{}],"raw":[1,"x"],"empty":[],)"
            R"("on":true,"none":null,"status":"ok"})"
            "\n");
}

TEST(JsonWrite, WrittenTextReadsBackUnchanged) {
  // Valid UTF-8 only, since replaced bytes could not read back unchanged.
  const std::string texts[] = {"", "<>&\u2028\u2029", std::string("\0\x1f\"\\", 4),
                               "\u4E2D\U0001F600 \t\r\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string json;
    append_json_string(json, text);
    auto value = read_first_json_value(json);
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->is_string());
    // Compares by length, so a NUL inside the text does not cut the comparison short.
    EXPECT_EQ(std::string_view(value->get_string().data(), value->get_string().size()), text);
  }
}

}  // namespace
}  // namespace clipboard_host::core
