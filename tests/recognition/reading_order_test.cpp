// The order in which a screenshot's lines are read, layout by layout: boxes as the detector finds
// them, in no particular order, and the labels in the order a person reads them.
#include "clipboard-host/recognition/reading_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::recognition {
namespace {

struct labelled_box {
  std::string label;
  pixel_box box;
};

// A conversation list 250 px wide at `x`: names on the left and times right-aligned on the same
// row, the last message under each, and an unread count on the right of some.
std::vector<labelled_box> conversation_list(int x) {
  return {{"搜索", {x + 36, 16, x + 64, 36}},       {"刘洋", {x + 62, 76, x + 100, 96}},
          {"13:05", {x + 204, 78, x + 238, 94}},    {"OK", {x + 62, 102, x + 84, 118}},
          {"3", {x + 224, 102, x + 238, 118}},      {"产品评审群", {x + 62, 140, x + 140, 160}},
          {"星期二", {x + 196, 142, x + 238, 158}}, {"张伟：好的", {x + 62, 166, x + 150, 182}},
          {"王芳", {x + 62, 204, x + 100, 224}},    {"2025/12/30", {x + 172, 206, x + 238, 222}},
          {"[图片]", {x + 62, 230, x + 110, 246}},  {"99+", {x + 214, 230, x + 238, 246}}};
}

// A chat at `x`: a title, bubbles on the left and the right, a time stamp between them.
std::vector<labelled_box> chat(int x, const std::string& name) {
  const auto label = [&](const char* what) { return name + what; };
  return {{label("title"), {x + 24, 18, x + 140, 40}},
          {label("right bubble"), {x + 200, 74, x + 380, 94}},
          {label("time stamp"), {x + 170, 120, x + 230, 136}},
          {label("left bubble 1"), {x + 70, 150, x + 330, 170}},
          {label("left bubble 2"), {x + 70, 172, x + 200, 192}},
          {label("left again"), {x + 70, 214, x + 120, 234}},
          {label("short right"), {x + 340, 252, x + 380, 272}}};
}

std::vector<labelled_box> joined(std::initializer_list<std::vector<labelled_box>> parts) {
  std::vector<labelled_box> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> labels_of(const std::vector<labelled_box>& boxes) {
  std::vector<std::string> labels;
  for (const auto& b : boxes) labels.push_back(b.label);
  return labels;
}

// The labels in the order order_for_reading gives, from the boxes shuffled; each box's label is
// its text.
std::vector<std::string> read_order(std::vector<labelled_box> boxes) {
  std::reverse(boxes.begin(), boxes.end());
  std::rotate(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(boxes.size() / 3),
              boxes.end());
  std::vector<pixel_box> plain;
  std::vector<std::string> texts;
  for (const auto& b : boxes) {
    plain.push_back(b.box);
    texts.push_back(b.label);
  }
  std::vector<std::string> labels;
  for (const auto i : order_for_reading(plain, texts)) labels.push_back(boxes[i].label);
  return labels;
}

TEST(ReadingOrder, ReadsEachLayoutAsAPersonDoes) {
  const auto list = conversation_list(0);
  const auto left_chat = chat(260, "left ");
  const auto right_chat = chat(700, "right ");
  const struct {
    std::string_view layout;
    std::vector<labelled_box> boxes;
    std::vector<std::string> expected;
  } cases[] = {
      // The times and counts on the right of a list stand on its rows: no panel of their own.
      {"a conversation list", list, labels_of(list)},
      {"a list beside a chat", joined({list, left_chat}), labels_of(joined({list, left_chat}))},
      {"a list beside two chats", joined({list, left_chat, right_chat}),
       labels_of(joined({list, left_chat, right_chat}))},
      {"two windows side by side", joined({chat(0, "a "), chat(440, "b ")}),
       labels_of(joined({chat(0, "a "), chat(440, "b ")}))},
      // Bubbles on both sides, short ones leaving an empty column between them, in turn.
      {"a chat", left_chat, labels_of(left_chat)},
      {"short bubbles left and right",
       {{"好的", {70, 60, 110, 80}},
        {"OK", {400, 100, 440, 120}},
        {"在吗", {70, 140, 120, 160}},
        {"在", {410, 180, 440, 200}},
        {"来一下", {70, 220, 130, 240}}},
       {"好的", "OK", "在吗", "在", "来一下"}},
      // Times on the left of each line of a log stand on its rows too.
      {"a log with times on the left",
       {{"09:15", {10, 10, 60, 30}},
        {"到了", {80, 10, 400, 30}},
        {"09:20", {10, 40, 60, 60}},
        {"马上来", {80, 40, 380, 60}},
        {"09:31", {10, 70, 60, 90}},
        {"好", {80, 70, 420, 90}}},
       {"09:15", "到了", "09:20", "马上来", "09:31", "好"}},
      // A narrow panel of short lines on the rows of the other is still a panel: they are no
      // times or counts.
      {"a narrow panel of short lines",
       {{"左边第一行", {10, 10, 300, 30}},
        {"左边第二行", {10, 50, 300, 70}},
        {"左边第三行", {10, 90, 300, 110}},
        {"右一", {340, 12, 400, 28}},
        {"右二", {340, 52, 400, 68}},
        {"右三", {340, 92, 400, 108}},
        {"右四", {340, 160, 400, 180}}},
       {"左边第一行", "左边第二行", "左边第三行", "右一", "右二", "右三", "右四"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(read_order(c.boxes), c.expected);
  }
}

TEST(ReadingOrder, IsEmptyForNoLines) { EXPECT_TRUE(order_for_reading({}, {}).empty()); }

TEST(ReadingOrder, TakesTimesDatesAndCountsForRowItems) {
  for (const std::string_view item :
       {"13:05", "13：05", "2023/12/30", "5/12", "昨天", "星期二", "星期—", "周五", "昨天 09:12",
        "3", "99+", "12月30日", "下午 3:05", "5分钟前"}) {
    SCOPED_TRACE(item);
    EXPECT_TRUE(is_row_item(item));
  }
  for (const std::string_view text :
       {"", " ", "OK", "好的", "右一", "Tony 王", "3pm", "[图片]", "v1.2", "第3页"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_row_item(text));
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
