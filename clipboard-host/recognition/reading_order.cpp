#include "clipboard-host/recognition/reading_order.hpp"

#include <algorithm>
#include <optional>

namespace clipboard_host::recognition {
namespace {

using group = std::vector<std::size_t>;

// Two sides are separate panels when at least this share of the smaller side's lines share rows
// with a line of the other side.
constexpr double side_by_side_share = 0.3;

// A column no wider than this many times its items' median height, most of them row items on the
// row of a line of the column beside it, is part of that column's rows: the times, dates and
// unread counts on the right of a conversation list.
constexpr double row_item_column_width = 6.0;
constexpr double row_item_share = 0.75;

// Rows are judged by the middle half of each box's height: detection boxes carry a margin, and
// those of neighbouring lines may touch.
int row_top(const pixel_box& box) { return box.top + box.height() / 4; }
int row_bottom(const pixel_box& box) { return box.bottom - box.height() / 4; }

struct cut_finder {
  std::span<const pixel_box> boxes;
  std::vector<bool> row_items;

  // Splits `members` at every empty gap along one axis, in order; one group when there is none.
  std::vector<group> split(const group& members, bool columns) const {
    group sorted = members;
    const auto start = [&](std::size_t i) { return columns ? boxes[i].left : row_top(boxes[i]); };
    const auto end = [&](std::size_t i) { return columns ? boxes[i].right : row_bottom(boxes[i]); };
    std::sort(sorted.begin(), sorted.end(),
              [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
    std::vector<group> parts(1);
    int reach = start(sorted.front());
    for (const auto i : sorted) {
      if (!parts.back().empty() && start(i) >= reach) parts.emplace_back();
      parts.back().push_back(i);
      reach = std::max(reach, end(i));
    }
    return parts;
  }

  bool share_rows(std::size_t a, std::size_t b) const {
    return row_top(boxes[a]) < row_bottom(boxes[b]) && row_top(boxes[b]) < row_bottom(boxes[a]);
  }

  // Whether the part left of a column gap and the part right of it run side by side.
  bool side_by_side(const group& left, const group& right) const {
    const group& fewer = left.size() <= right.size() ? left : right;
    const group& more = left.size() <= right.size() ? right : left;
    if (fewer.size() < 2) return false;
    std::size_t sharing = 0;
    for (const auto a : fewer) {
      if (std::any_of(more.begin(), more.end(), [&](std::size_t b) { return share_rows(a, b); })) {
        ++sharing;
      }
    }
    return sharing >= side_by_side_share * fewer.size();
  }

  // Whether `column` is a narrow column of items that stand on the rows of `neighbour`'s lines.
  bool stands_on_rows_of(const group& column, const group& neighbour) const {
    int left = boxes[column.front()].left;
    int right = boxes[column.front()].right;
    std::vector<int> heights;
    for (const auto i : column) {
      left = std::min(left, boxes[i].left);
      right = std::max(right, boxes[i].right);
      heights.push_back(boxes[i].height());
    }
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    if (right - left > row_item_column_width * heights[heights.size() / 2]) return false;
    std::size_t on_rows = 0;
    for (const auto a : column) {
      if (row_items[a] && std::any_of(neighbour.begin(), neighbour.end(),
                                      [&](std::size_t b) { return share_rows(a, b); })) {
        ++on_rows;
      }
    }
    return on_rows >= row_item_share * column.size();
  }

  // The columns at every column gap, with each column of row items joined to the column whose
  // rows it stands on: the one on its left, which it ends, or else the one on its right.
  std::vector<group> columns_of(const group& members) const {
    const auto columns = split(members, true);
    std::vector<group> joined;
    group carried;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const group& column = columns[k];
      if (carried.empty() && !joined.empty() && stands_on_rows_of(column, joined.back())) {
        joined.back().insert(joined.back().end(), column.begin(), column.end());
      } else if (k + 1 < columns.size() && stands_on_rows_of(column, columns[k + 1])) {
        carried.insert(carried.end(), column.begin(), column.end());
      } else {
        joined.push_back(column);
        joined.back().insert(joined.back().end(), carried.begin(), carried.end());
        carried.clear();
      }
    }
    return joined;
  }

  // The first column gap whose two sides are panels, as the groups left and right of it.
  std::optional<std::vector<group>> panel_cut(const group& members) const {
    const auto columns = columns_of(members);
    group left;
    for (std::size_t k = 0; k + 1 < columns.size(); ++k) {
      left.insert(left.end(), columns[k].begin(), columns[k].end());
      group right;
      for (std::size_t j = k + 1; j < columns.size(); ++j) {
        right.insert(right.end(), columns[j].begin(), columns[j].end());
      }
      if (side_by_side(left, right)) return std::vector<group>{left, right};
    }
    return std::nullopt;
  }

  void order(const group& members, group& out) const {
    if (members.size() == 1) {
      out.push_back(members.front());
      return;
    }
    if (auto panels = panel_cut(members)) {
      for (const auto& panel : *panels) order(panel, out);
      return;
    }
    const auto rows = split(members, false);
    if (rows.size() > 1) {
      for (const auto& row : rows) order(row, out);
      return;
    }
    // One band of rows that overlap: left to right, at any column gap, else as the lines start.
    const auto columns = split(members, true);
    if (columns.size() > 1) {
      for (const auto& column : columns) order(column, out);
      return;
    }
    group rest = members;
    std::sort(rest.begin(), rest.end(), [&](std::size_t a, std::size_t b) {
      const int middle_a = boxes[a].top + boxes[a].bottom;
      const int middle_b = boxes[b].top + boxes[b].bottom;
      return middle_a != middle_b ? middle_a < middle_b : boxes[a].left < boxes[b].left;
    });
    out.insert(out.end(), rest.begin(), rest.end());
  }
};

}  // namespace

bool is_row_item(std::string_view text) {
  // Words of times and dates; what is left must be digits and the marks between them.
  static constexpr std::string_view words[] = {
      "昨天", "前天", "今天", "刚刚",   "星期",   "礼拜", "周", "上午", "下午",
      "中午", "晚上", "凌晨", "分钟前", "小时前", "天前", "年", "月",   "日",
      "天",   "一",   "二",   "三",     "四",     "五",   "六", "—",    "："};
  bool any = false;
  while (!text.empty()) {
    const char c = text.front();
    if ((c >= '0' && c <= '9') || c == ':' || c == '/' || c == '-' || c == '.' || c == '+' ||
        c == ' ') {
      any = any || c != ' ';
      text.remove_prefix(1);
      continue;
    }
    const auto word = std::find_if(std::begin(words), std::end(words),
                                   [&](std::string_view w) { return text.starts_with(w); });
    if (word == std::end(words)) return false;
    any = true;
    text.remove_prefix(word->size());
  }
  return any;
}

std::vector<std::size_t> order_for_reading(std::span<const pixel_box> lines,
                                           std::span<const std::string> texts) {
  group all(lines.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<bool> row_items(lines.size());
  for (std::size_t i = 0; i < lines.size() && i < texts.size(); ++i) {
    row_items[i] = is_row_item(texts[i]);
  }
  group ordered;
  if (!all.empty()) cut_finder{lines, std::move(row_items)}.order(all, ordered);
  return ordered;
}

}  // namespace clipboard_host::recognition
