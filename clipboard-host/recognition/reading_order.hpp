// The order in which a screenshot's lines are read: block by block, so that side-by-side panels (a
// conversation list beside a chat, two windows next to each other) come out one after the other,
// each top to bottom, instead of interleaved row by row; and within a block row by row, the times
// and counts at the end of a row with it.
#pragma once

#include "clipboard-host/recognition/image_resampling.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::recognition {

// Whether a line's text is one of the short items that stand at the end of a row beside a
// block: a time, a date, a weekday, a count ("13:05", "2023/12/30", "昨天", "星期二", "99+").
bool is_row_item(std::string_view text);

// The indices of `lines` in reading order: a recursive cut of the boxes at empty columns and rows.
// `texts` holds each line's text. A column cut is taken first when both sides run side by side
// (their lines share rows), since then they are separate panels; otherwise rows are cut, top to
// bottom, so that the left and right bubbles of one chat stay in the order they were said. A
// narrow column of row items (is_row_item) that each stand on the row of a line beside them (the
// times and unread counts on the right of a conversation list) is no panel but part of those
// rows: "刘洋", "13:05", then "OK". Lines of one row are read left to right.
std::vector<std::size_t> order_for_reading(std::span<const pixel_box> lines,
                                           std::span<const std::string> texts);

}  // namespace clipboard_host::recognition
