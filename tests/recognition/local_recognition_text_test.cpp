// What the local route reads from the page and what it makes of a recognizer's lines: pure
// functions, table by table.
#include "clipboard-host/core/base64.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/local_recognition_request.hpp"
#include "clipboard-host/recognition/recognised_lines.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace clipboard_host::recognition {
namespace {

// A space goes only when CJK characters or their punctuation stand on both sides: "402 号 房" loses
// the second space but keeps the one after the digits. A tab and the ideographic space count as
// spaces too, and spaces at the ends of the line are dropped.
TEST(RecognisedLines, RemovesSpacesBetweenCjkCharactersOnly) {
  const struct {
    std::string_view line;
    std::string_view cleaned;
  } cases[] = {
      {"今 天 下 午", "今天下午"},
      {"  你 好 ，  世 界 ！ ", "你好，世界！"},
      {"Meeting at 3 pm", "Meeting at 3 pm"},
      // A word beside an ideograph keeps its space, as do digits.
      {"会议 Room 402 号 房", "会议 Room 402 号房"},
      {"微信 WeChat", "微信 WeChat"},
      {"日本語 の テキスト", "日本語のテキスト"},
      // Hangul words are separated by spaces.
      {"한국어 문장", "한국어 문장"},
      {"第\t一\u3000行", "第一行"},
      {"", ""},
      // An invalid byte is kept, and never joins CJK text.
      {"中 \xFF 文", "中 \xFF 文"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(clean_recognised_line(c.line), c.cleaned);
  }
}

// What stands around a mark decides its form. In "20：32到，3．5倍" the colon and the point lie between
// digits and change, while the comma after 到 stays. Brackets change as a pair by what they
// enclose: （73） does, but （周五）, the empty pair and the unclosed （73 do not.
TEST(RecognisedLines, WritesPunctuationAmongDigitsAndLatinInAsciiForm) {
  const struct {
    std::string_view line;
    std::string_view cleaned;
  } cases[] = {
      {"金额7，950元", "金额7,950元"},
      {"20：32到，3．5倍", "20:32到，3.5倍"},
      {"小区业主群（73）发送（S）", "小区业主群(73)发送(S)"},
      {"（v4.8 beta）", "(v4.8 beta)"},
      // Between words, or around Chinese, the full-width forms stay.
      {"好的，没问题：明天（周五）见", "好的，没问题：明天（周五）见"},
      {"OK，我（A）", "OK，我(A)"},
      {"7，", "7,"},
      {"第7，", "第7，"},
      {"（）", "（）"},
      {"（73", "（73"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(clean_recognised_line(c.line), c.cleaned);
  }
}

// A single dash beside an ideograph is read as the character 一, at the end of a word as in 星期— or
// at the start as in —起去吧. In "3—5 天" the dash touches digits only, so the ideograph further along
// does not matter.
TEST(RecognisedLines, ReadsALoneDashAgainstAnIdeographAsOne) {
  const struct {
    std::string_view line;
    std::string_view cleaned;
  } cases[] = {
      {"星期—", "星期一"},
      {"星期— 15:06", "星期一 15:06"},
      {"—起去吧", "一起去吧"},
      // Chinese writes its dash doubled; between digits or words it is a dash.
      {"好的——明天见", "好的——明天见"},
      {"3—5 天", "3—5 天"},
      {"A — B", "A — B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(clean_recognised_line(c.line), c.cleaned);
  }
}

// Lines are cleaned before they are judged blank, so " \n" vanishes instead of leaving an empty
// line. Line feeds stand only between the kept lines, with none after the last, and no lines at
// all give an empty string.
TEST(RecognisedLines, JoinsCleanedLinesAndDropsBlankOnes) {
  EXPECT_EQ(join_recognised_lines({"第 一 行\n", " ", "", "second line \n", "第 三"}),
            "第一行\nsecond line\n第三");
  EXPECT_EQ(join_recognised_lines({}), "");
  EXPECT_EQ(join_recognised_lines({" \n", "\n"}), "");
}

// Accepted are PNG and JPEG data URLs with the type in lower case and padded base64. The member's
// name may be in any case and other members are ignored.
TEST(LocalRecognitionRequest, DecodesTheImageOfEachTypeAndRefusesEverythingElse) {
  const std::string bytes = "\x89PNG\r\n\x1a\n\x00\xFF";
  const std::string encoded = core::base64_encode(bytes);
  const struct {
    std::string_view name;
    std::string body;
    bool accepted;
  } cases[] = {
      {"png", R"({"image":"data:image/png;base64,)" + encoded + R"("})", true},
      {"jpeg", R"({"image":"data:image/jpeg;base64,)" + encoded + R"("})", true},
      {"member in other case", R"({"Image":"data:image/png;base64,)" + encoded + R"(","extra":1})",
       true},
      {"bmp", R"({"image":"data:image/bmp;base64,)" + encoded + R"("})", false},
      {"gif", R"({"image":"data:image/gif;base64,)" + encoded + R"("})", false},
      {"other members ignored", R"({"image":"data:image/png;base64,)" + encoded + R"(","key":"k"})",
       true},
      {"no image", R"({"picture":"data:image/png;base64,)" + encoded + R"("})", false},
      {"not an object", R"(["data:image/png;base64,AAAA"])", false},
      {"image not a string", R"({"image":1})", false},
      {"not a data url", R"({"image":")" + encoded + R"("})", false},
      {"data url of text", R"({"image":"data:text/plain;base64,aGVsbG8="})", false},
      {"webp", R"({"image":"data:image/webp;base64,)" + encoded + R"("})", false},
      {"upper-case type", R"({"image":"data:image/PNG;base64,)" + encoded + R"("})", false},
      {"not base64", R"({"image":"data:image/png,)" + encoded + R"("})", false},
      {"broken base64", R"({"image":"data:image/png;base64,iVBOR*w0K"})", false},
      {"unpadded base64", R"({"image":"data:image/png;base64,iVBORw0"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // boost::json::parse throws on malformed text, so each body here must be valid JSON, even
    // those to be refused. The parsed value is gone after this statement, so the decoded bytes
    // must not refer to it.
    const auto decoded = decode_local_recognition_request(boost::json::parse(c.body));
    if (c.accepted) {
      // Guards the dereference below. A failure here leaves the whole test, so the remaining rows
      // are not run.
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(*decoded, bytes);
    } else {
      ASSERT_FALSE(decoded);
      // Every refusal gives this one error, whether the member, its type, the data URL or the
      // base64 is at fault.
      EXPECT_EQ(decoded.error(), local_recognition_errc::invalid_image);
    }
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
