// Base64 both ways: the padded standard alphabet and the text that is refused.
#include "clipboard-host/core/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clipboard_host::core {
namespace {

// Runs base64_encode and base64_decode against fixed texts and against each other, then gives the
// decoder malformed texts, which must yield nullopt rather than a partial result.
TEST(Base64, EncodesAndDecodesEveryPaddingLength) {
  const struct {
    // The row with a zero byte states its length, since a view made from the literal alone would
    // be empty.
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string_view("\x00\xFF\xFE", 3), "AP/+"},
      {"\xE5\xBE\xAE", "5b6u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), std::string(c.bytes));
  }
}

TEST(Base64, EveryByteValueAtEveryOffsetComesBack) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  for (std::size_t start = 0; start < 3; ++start) {
    // Skipping 0, 1 or 2 bytes leaves 256, 255 or 254, which are 1, 0 and 2 modulo 3, so each
    // ending occurs and bytes shift within their groups of three.
    const std::string_view piece = std::string_view(bytes).substr(start);
    SCOPED_TRACE(start);
    EXPECT_EQ(base64_decode(base64_encode(piece)), std::string(piece));
  }
}

TEST(Base64, RefusesTextThatIsNotPaddedBase64) {
  for (const std::string_view text : {"Zg", "Zg=", "Zm9", "Zg===", "Z===", "====", "Zm 9v",
                                      "Zm9v\n", "Zm-v", "Zm_v", "Z=g=", "=Zm9"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_decode(text), std::nullopt);
  }
}

}  // namespace
}  // namespace clipboard_host::core
