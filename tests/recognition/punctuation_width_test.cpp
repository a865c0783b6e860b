// The width each mark of a recognised line takes from its neighbours, case by case, from both
// sides: what the model reads half-width in Chinese text, and full-width in Latin text.
#include "clipboard-host/recognition/punctuation_width.hpp"
#include "clipboard-host/recognition/recognised_lines.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace clipboard_host::recognition {
namespace {

struct width_case {
  std::string_view read;
  std::string_view settled;
};

void expect_settled(std::initializer_list<width_case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    EXPECT_EQ(settle_punctuation_width(c.read), c.settled);
    // What is settled stays so.
    EXPECT_EQ(settle_punctuation_width(c.settled), c.settled);
  }
}

TEST(PunctuationWidth, TakesFullWidthBetweenChineseAndAtTheEndOfAChineseClause) {
  expect_settled({
      {"好的,没问题!明天见.", "好的，没问题！明天见。"},
      {"你到了吗?我在南门:不见不散;", "你到了吗？我在南门：不见不散；"},
      {"好的~谢谢亲!", "好的～谢谢亲！"},
      {"真的吗?!太好了!!", "真的吗？！太好了！！"},
      // Beside a Latin word or a number, Chinese still calls for the full-width form.
      {"OK,我这边没问题.", "OK，我这边没问题。"},
      {"服务器 CPU 占用到了 45%,我先重启", "服务器 CPU 占用到了 45%，我先重启"},
      {"物业电话:0571-8865 4721,有事打", "物业电话：0571-8865 4721，有事打"},
      {"尺寸:长 12cm,宽 1.5m;颜色:米白", "尺寸：长 12cm，宽 1.5m；颜色：米白"},
      {"Tony 王:收到", "Tony 王：收到"},
  });
}

TEST(PunctuationWidth, TakesHalfWidthWithinLatinTextAndNumbers) {
  expect_settled({
      {"一共 3，840元，含运费", "一共 3,840元，含运费"},
      {"20：32到，3．5倍", "20:32到，3.5倍"},
      {"加载时间降到了 0。8 秒", "加载时间降到了 0.8 秒"},
      {"Ship to：Room 1203， 88 Keyuan Road，Shenzhen 518057。",
       "Ship to: Room 1203, 88 Keyuan Road, Shenzhen 518057."},
      {"Can we move the call to 3pm？ I'm busy at 2。",
       "Can we move the call to 3pm? I'm busy at 2."},
      {"Got it， thanks！", "Got it, thanks!"},
      {"test.example.com：8080 了", "test.example.com:8080 了"},
      {"版本 v1．2．3 的问题", "版本 v1.2.3 的问题"},
      {"3～5 个工作日", "3~5 个工作日"},
  });
}

TEST(PunctuationWidth, GivesAPairOfBracketsOneWidthFromWhatTheyHold) {
  expect_settled({
      {"王姐 (老客户）", "王姐 （老客户）"},
      {"项目组(前端)", "项目组（前端）"},
      {"市场部(Q1 计划）", "市场部（Q1 计划）"},
      {"产品评审群（12）发送（S）", "产品评审群(12)发送(S)"},
      {"代码里写成 a（b） 就行", "代码里写成 a(b) 就行"},
      {"函数写成 parse（text） 就行", "函数写成 parse(text) 就行"},
      {"（v4.8 beta）", "(v4.8 beta)"},
      // Nested pairs each take their own; the one inside may decide the other's neighbours.
      {"备注(客户 (VIP)）", "备注（客户 (VIP)）"},
  });
}

TEST(PunctuationWidth, LeavesWhatItsNeighboursDoNotDecide) {
  expect_settled({
      {"好的...", "好的..."},
      {"好的。。。", "好的。。。"},
      {"（）", "（）"},
      {"（73", "（73"},
      {"3pm", "3pm"},
      {"OK!", "OK!"},
      {"我说 OK!", "我说 OK!"},
      {"文件.docx 发你了", "文件.docx 发你了"},
      {"[图片]", "[图片]"},
      {"Alice：[图片]", "Alice：[图片]"},
      {"中\xFF,文", "中\xFF，文"},
      {"", ""},
  });
}

TEST(PunctuationWidth, RunsBeforeSpacesBetweenCjkAreRemoved) {
  EXPECT_EQ(clean_recognised_line(" 王姐 (老客户） 说 好的~ "), "王姐（老客户）说好的～");
  EXPECT_EQ(clean_recognised_line("金额 3，840 元 ."), "金额 3,840 元。");
}

}  // namespace
}  // namespace clipboard_host::recognition
