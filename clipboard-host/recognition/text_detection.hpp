// Text detection with the DB model: which parts of a screenshot it looks at, at what size, and
// how its probability map becomes the boxes of text lines.
#pragma once

#include "clipboard-host/platform/image_decoding.hpp"
#include "clipboard-host/recognition/image_resampling.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "clipboard-host/recognition/onnx_runtime.hpp"

#include <optional>
#include <vector>

namespace clipboard_host::recognition {

// The model's input is reduced so that its longer side is at most this.
using ocr_manifest::detection_side_limit;

// A tile is at most this wide, so that detection reduces a screenshot by at most
// detection_side_limit / max_tile_width: a wide screen halved to fit the model's input loses its
// small grey text (names above bubbles, previews in a conversation list).
inline constexpr int max_tile_width = 1280;

// One piece of the screenshot, detected on its own. A long screenshot is cut into overlapping
// strips and a wide one into overlapping columns, so that it is not shrunk past reading; each tile
// keeps the lines that reach into the part it owns, and a line kept by two neighbours (across the
// boundary of their parts, or longer than the columns' overlap and so cut by one of them) is joined
// into one afterwards (join_line_pieces), so that every line is found exactly once. Strips overlap
// by more than any line is high, so one of them sees such a line whole, and a line cut by a strip's
// top or bottom is left to the other.
struct detection_tile {
  // The screenshot's pixels it covers.
  pixel_box region;
  // The part whose lines it keeps.
  pixel_box owned;
  // The model's input size for it: multiples of 32.
  int input_width = 0;
  int input_height = 0;
};

// The tiles that cover a screenshot of this size, row by row, left to right.
std::vector<detection_tile> plan_detection_tiles(int width, int height);

// A first look at a tall screenshot that needs more than one tile, on a reduced copy: whole on
// one copy reduced to detection_side_limit, or, for a long capture that this would shrink past
// reading, in a few strips of a copy reduced to 0.4. A phone's text, drawn two or three times its
// size, is found on it, and it costs a fraction of the strips at full scale (a 1080 x 8000 capture:
// four inputs of 448 x 960 for fifteen of 960 x 640). Nothing for a screenshot that is wide, or
// long and wider than 2,400 px.
std::vector<detection_tile> first_look(int width, int height);

// Whether the lines found on the first look are large enough on it (`view`, one of its tiles) to
// trust it for the whole screenshot; small text may have been missed there, and the tiles look
// again.
bool lines_large_enough(const std::vector<pixel_box>& lines, const detection_tile& view);

// The model's input for the tile: its pixels resized, normalised, channels first.
float_tensor detection_input(const platform::rgb_image& image, const detection_tile& tile);

// The boxes of text lines in the model's probability map (1 x 1 x input_height x input_width) for
// the tile, in the screenshot's pixels, grown by the margin the model was trained to leave and
// kept inside `width` x `height`.
std::vector<pixel_box> find_text_boxes(const float_tensor& probability, const detection_tile& tile,
                                       int width, int height);

// The boxes with the pieces of one line joined: the model may cut a line where its characters
// leave a wide space (after full-width punctuation), and the pieces would then look like two
// columns side by side; and a line kept by two detection tiles comes from each, whole or (longer
// than the overlap of two columns) cut. Pieces are joined when they share most of their height and
// the space between them is narrower than about half of it, or they overlap.
std::vector<pixel_box> join_line_pieces(std::vector<pixel_box> boxes);

}  // namespace clipboard_host::recognition
