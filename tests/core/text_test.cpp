/*
 * Pins down the UTF-8 text helpers with tables of inputs and exact results: white space, trimming,
 * counting, repair and conversion to and from UTF-16. One rule runs through the byte-level cases:
 * each byte outside a well-formed sequence stands for one character, so counting adds one for it
 * and repair puts one U+FFFD in its place. The helpers are called directly and the tests share no
 * state, so their order does not matter.
 */
#include "clipboard-host/core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace clipboard_host::core {
namespace {

TEST(Text, UnicodeSpaceIsExactlyTheListedCharacters) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Several values sit just outside a range of spaces, so an off-by-one bound fails: 0x08 and 0x0E
  // flank 0x09 to 0x0D, and 0x200B follows 0x200A.
  const char32_t others[] = {0x08, 0x0E, 0x1F, 'a', 0x84, 0x200B, 0x2027, 0x202A, 0xFEFF, 0x180E};
  for (const char32_t c : spaces)
    EXPECT_TRUE(is_unicode_space(c)) << std::hex << static_cast<unsigned>(c);
  for (const char32_t c : others)
    EXPECT_FALSE(is_unicode_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Text, TrimRemovesUnicodeSpaceAtBothEndsOnly) {
  struct row {
    std::string input;
    std::string trimmed;
  };
  const row rows[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\u3000\u00A0 a b \u2029\u0085", "a b"},
      {"\u200Ba\uFEFF", "\u200Ba\uFEFF"},  // zero-width space and BOM are not white space
      {" \xFF ", "\xFF"},                  // an invalid byte is text
      {"x \u2000y", "x \u2000y"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(trim_unicode_space(r.input), r.trimmed);
    // Blank means nothing is left after trimming, so the empty string is blank but a lone invalid
    // byte is not.
    EXPECT_EQ(is_blank(r.input), r.trimmed.empty());
  }
}

TEST(Text, TrimSpaceAndTabRemovesOnlyThoseAtBothEnds) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"", ""}, {" \t ", ""}, {"\t a b \t", "a b"}, {"\r\na\u3000", "\r\na\u3000"}};
  for (const auto& [input, trimmed] : rows) {
    SCOPED_TRACE(input);
    EXPECT_EQ(trim_space_and_tab(input), trimmed);
  }
}

TEST(Text, CountsSequencesAndEachInvalidByteAsOneCharacter) {
  struct row {
    std::string input;
    std::size_t count;
  };
  const row rows[] = {
      {"", 0},
      {"abc", 3},
      {"\u00E9\u4E2D\U0001F600", 3},
      {"\xFF\xFE", 2},
      {"\xE4\xB8", 2},          // truncated sequence: two invalid bytes
      {"\xC0\xAF", 2},          // overlong '/'
      {"\xED\xA0\x80", 3},      // encoded surrogate
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
      {"a\xE4\xB8z", 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(count_code_points(r.input), r.count);
  }
}

TEST(Text, MakeValidReplacesEachInvalidByte) {
  EXPECT_EQ(make_valid_utf8("ok \u4E2D"), "ok \u4E2D");
  // E4 announces three bytes but z cannot continue it, so E4 and B8 are replaced separately and z
  // survives.
  EXPECT_EQ(make_valid_utf8("a\xE4\xB8z"), "a\uFFFD\uFFFDz");
  EXPECT_EQ(make_valid_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_TRUE(is_valid_utf8("\U0010FFFF"));
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

TEST(Text, ConvertsBetweenUtf8AndUtf16) {
  EXPECT_EQ(utf8_to_utf16("a\u00E9\u4E2D\U0001F600"), u"a\u00E9\u4E2D\U0001F600");
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(utf8_to_utf16("a\xFF"
                          "b"),
            u"a\uFFFDb");
  EXPECT_EQ(utf16_to_utf8(u"a\u00E9\U0001F600"), "a\u00E9\U0001F600");

  const std::u16string lone_high{u'x', char16_t(0xD83D), u'y'};
  const std::u16string lone_low{char16_t(0xDE00), u'z'};
  const std::u16string high_at_end{u'q', char16_t(0xD83D)};
  EXPECT_EQ(utf16_to_utf8(lone_high), "x\uFFFDy");
  EXPECT_EQ(utf16_to_utf8(lone_low), "\uFFFDz");
  EXPECT_EQ(utf16_to_utf8(high_at_end), "q\uFFFD");
}

}  // namespace
}  // namespace clipboard_host::core
