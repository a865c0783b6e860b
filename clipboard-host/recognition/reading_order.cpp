#include "clipboard-host/recognition/reading_order.hpp"

#include <algorithm>
#include <optional>

namespace clipboard_host::recognition {
namespace {

using group = std::vector<std::size_t>;

// Two sides are separate panels when at least this share of the smaller side's lines share rows
// with a line of the other side.
constexpr double side_by_side_share = 0.3;

// Rows are judged by the middle half of each box's height: detection boxes carry a margin, and
// those of neighbouring lines may touch.
int row_top(const pixel_box& box) { return box.top + box.height() / 4; }
int row_bottom(const pixel_box& box) { return box.bottom - box.height() / 4; }

struct cut_finder {
  std::span<const pixel_box> boxes;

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

  // The first column gap whose two sides are panels, as the groups left and right of it.
  std::optional<std::vector<group>> panel_cut(const group& members) const {
    const auto columns = split(members, true);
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

std::vector<std::size_t> order_for_reading(std::span<const pixel_box> lines) {
  group all(lines.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  group ordered;
  if (!all.empty()) cut_finder{lines}.order(all, ordered);
  return ordered;
}

}  // namespace clipboard_host::recognition
