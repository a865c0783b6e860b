// The order in which a screenshot's lines are read: block by block, so that side-by-side panels (a
// conversation list beside a chat, two windows next to each other) come out one after the other,
// each top to bottom, instead of interleaved row by row.
#pragma once

#include "clipboard-host/recognition/image_resampling.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace clipboard_host::recognition {

// The indices of `lines` in reading order: a recursive cut of the boxes at empty columns and rows.
// A column cut is taken first when both sides run side by side (their lines share rows), since
// then they are separate panels; otherwise rows are cut, top to bottom, so that the left and right
// bubbles of one chat stay in the order they were said. A narrow column of short items that each
// stand on the row of a line beside them (the times and unread counts on the right of a
// conversation list) is no panel but part of those rows: "刘洋", "13:05", then "OK". Lines of one
// row are read left to right.
std::vector<std::size_t> order_for_reading(std::span<const pixel_box> lines);

}  // namespace clipboard_host::recognition
