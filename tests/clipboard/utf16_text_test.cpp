// Clipboard text from UTF-16 units: the cap, the NUL end, pairs and WTF-8 surrogates.
#include "clipboard-host/clipboard/utf16_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clipboard_host::clipboard {
namespace {

// Feeds UTF-16 units to text_from_utf16_units and compares the returned bytes exactly, with a
// table of short inputs first and then strings built around max_text_units. The expected bytes
// follow from shortening the input before pairing surrogates: a high surrogate whose partner lies
// behind a NUL or past the cap counts as unpaired. Such a unit still yields three bytes and is
// neither dropped nor replaced.
TEST(Utf16Text, ConvertsPairsAndWritesEveryOtherSurrogateAsItsOwnThreeBytes) {
  const struct {
    const char* name;
    // Rows holding a NUL pass an explicit length, because a string built from the literal alone
    // would end before it.
    std::u16string units;
    // For the pair, 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, hence four bytes.
    std::string text;
  } cases[] = {
      {"empty", u"", ""},
      {"ascii", u"abc", "abc"},
      {"two and three byte characters", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
      {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"lone high before a letter", u"\xD83D\x61", "\xED\xA0\xBD\x61"},
      {"lone low", u"a\xDE00", "a\xED\xB8\x80"},
      {"high as the last unit", u"a\xD83D", "a\xED\xA0\xBD"},
      {"low before high", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
      {"high, then a pair", u"\xD83D\xD83D\xDE00", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {"ends at the first nul", std::u16string(u"ab\0cd", 5), "ab"},
      {"nul first", std::u16string(u"\0ab", 3), ""},
      {"high before the nul", std::u16string(u"\xD83D\0\xDE00", 3), "\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_from_utf16_units(c.units), c.text);
  }
}

TEST(Utf16Text, KeepsTheFirst65536Units) {
  EXPECT_EQ(max_text_units, 65536u);
  EXPECT_EQ(text_from_utf16_units(std::u16string(max_text_units + 1, u'a')),
            std::string(max_text_units, 'a'));

  // Units beyond the cap never count, a NUL among them included.
  std::u16string nul_after_cap(max_text_units, u'b');
  nul_after_cap += u'\0';
  EXPECT_EQ(text_from_utf16_units(nul_after_cap), std::string(max_text_units, 'b'));
}

TEST(Utf16Text, WritesAPairCutByTheCapAsTheLoneHighSurrogate) {
  // The high half lands on index 65535, the last one kept, and the low half on 65536.
  std::u16string split(max_text_units - 1, u'a');
  split += u"\xD83D\xDE00";
  EXPECT_EQ(text_from_utf16_units(split), std::string(max_text_units - 1, 'a') + "\xED\xA0\xBD");

  // One letter fewer puts the pair on 65534 and 65535, so it just fits.
  std::u16string whole(max_text_units - 2, u'a');
  whole += u"\xD83D\xDE00";
  EXPECT_EQ(text_from_utf16_units(whole),
            std::string(max_text_units - 2, 'a') + "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace clipboard_host::clipboard
