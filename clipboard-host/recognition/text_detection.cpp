#include "clipboard-host/recognition/text_detection.hpp"

#include "clipboard-host/recognition/model_input.hpp"

#include <algorithm>
#include <cmath>

namespace clipboard_host::recognition {
namespace {

// A map pixel is text above text_threshold; a region is a line when its box's mean probability
// reaches box_threshold.
using ocr_manifest::box_threshold;
using ocr_manifest::text_threshold;
// Regions thinner than this (map pixels) are noise.
constexpr int min_region_side = 3;
// The model marks a shrunk core of each line; the box is grown back by area * ratio / perimeter.
using ocr_manifest::unclip_ratio;

// Two pieces are one line when they share this much of the lower one's height, are no more than
// this much taller one than the other, and leave a space of at most this much of the lower one's
// height between them.
constexpr double piece_shared_height = 0.7;
constexpr double piece_height_ratio = 1.5;
constexpr double piece_space = 0.6;

bool pieces_of_one_line(const pixel_box& a, const pixel_box& b) {
  const int lower = std::min(a.height(), b.height());
  const int higher = std::max(a.height(), b.height());
  const int shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  const int space = std::max(a.left, b.left) - std::min(a.right, b.right);
  return shared >= piece_shared_height * lower && higher <= piece_height_ratio * lower &&
         space <= piece_space * lower;
}

// When to cut strips at all: a column up to this much taller than wide (or than the model's input
// side) is detected whole, unless its input would be larger than detection_area_limit.
constexpr double strip_cut_ratio = 1.25;
// The most pixels of one detection input: the model's memory grows with its input's area (about
// 280 MiB per million pixels on top of the rest of the process), so strips are made lower rather
// than one input made larger.
constexpr double detection_area_limit = 960.0 * 640.0;
// Strips overlap by more than the height of any line a screenshot shows: a phone's at three times
// its size is under a hundred pixels high.
constexpr int strip_overlap = 160;
// Columns overlap by at least the width of most chat lines, so that a column sees whole the lines
// that reach into its owned part; longer ones may come in pieces.
constexpr int min_column_overlap = max_tile_width / 4;

// The whole view: never reduced below this, at least this many lines found, and the smallest of
// them (but a tenth) at least this high on the model's input, with the box's margin.
constexpr double min_whole_view_scale = 0.3;
constexpr std::size_t min_whole_view_lines = 3;
constexpr double min_whole_view_line_height = 14;
// The scale of the strips of a first look at a capture too long for the whole view.
constexpr double long_look_scale = 0.4;

int multiple_of_32(double size) {
  return std::max(32, static_cast<int>(std::lround(size / 32.0)) * 32);
}

// A stretch of one side of the screenshot, and the part of it whose lines it keeps.
struct span {
  int start = 0;
  int end = 0;
  int owned_start = 0;
  int owned_end = 0;
};

// `length` cut into `count` stretches of the same size that overlap by at least `overlap`; each
// boundary of ownership lies in the middle of the overlap of two neighbours.
std::vector<span> overlapping_spans(int length, int count, int overlap) {
  if (count <= 1) return {{0, length, 0, length}};
  const int size = std::min(length, (length + (count - 1) * overlap + count - 1) / count);
  std::vector<span> spans(count);
  for (int i = 0; i < count; ++i) {
    spans[i].start = static_cast<int>(std::lround(double(i) * (length - size) / (count - 1)));
    spans[i].end = spans[i].start + size;
  }
  for (int i = 0; i < count; ++i) {
    spans[i].owned_start = i == 0 ? 0 : (spans[i - 1].end + spans[i].start) / 2;
    spans[i].owned_end = i + 1 == count ? length : (spans[i].end + spans[i + 1].start) / 2;
  }
  return spans;
}

// How many stretches of at most `most` overlapping by `overlap` cover `length`.
int count_of_spans(int length, int most, int overlap) {
  if (length <= most) return 1;
  return (length - overlap + (most - overlap) - 1) / (most - overlap);
}

}  // namespace

std::vector<detection_tile> plan_detection_tiles(int width, int height) {
  const auto columns = overlapping_spans(
      width, count_of_spans(width, max_tile_width, min_column_overlap), min_column_overlap);
  const int column_width = columns.front().end - columns.front().start;
  const double column_scale = std::min(1.0, double(detection_side_limit) / column_width);
  const double whole_scale =
      std::min(1.0, double(detection_side_limit) / std::max(column_width, height));
  const int strip = std::max(column_width, detection_side_limit);
  const bool whole = height <= strip * strip_cut_ratio &&
                     column_width * whole_scale * height * whole_scale <= detection_area_limit;
  // Strips as high as the input's area allows at the column's scale.
  const int strip_height = std::min(
      strip, static_cast<int>(detection_area_limit / (column_width * column_scale * column_scale)));
  const auto rows = overlapping_spans(
      height, whole ? 1 : count_of_spans(height, strip_height, strip_overlap), strip_overlap);

  std::vector<detection_tile> tiles;
  for (const auto& row : rows) {
    for (const auto& column : columns) {
      const pixel_box region{column.start, row.start, column.end, row.end};
      const double scale =
          std::min(1.0, detection_side_limit / double(std::max(region.width(), region.height())));
      tiles.push_back({region,
                       {column.owned_start, row.owned_start, column.owned_end, row.owned_end},
                       multiple_of_32(region.width() * scale),
                       multiple_of_32(region.height() * scale)});
    }
  }
  return tiles;
}

std::vector<detection_tile> first_look(int width, int height) {
  if (height <= width) return {};
  const double scale = double(detection_side_limit) / height;
  const pixel_box all{0, 0, width, height};
  if (scale >= min_whole_view_scale) {
    return {{all, all, multiple_of_32(width * scale), multiple_of_32(height * scale)}};
  }
  // Too long for one copy: strips of a copy reduced as a phone's whole view is, for a capture
  // as narrow as a phone's.
  constexpr double reduced = long_look_scale;
  if (width * reduced > detection_side_limit) return {};
  const int strip_height = static_cast<int>(
      std::min(detection_side_limit / reduced, detection_area_limit / (width * reduced * reduced)));
  std::vector<detection_tile> strips;
  for (const auto& row : overlapping_spans(
           height, count_of_spans(height, strip_height, strip_overlap), strip_overlap)) {
    strips.push_back({{0, row.start, width, row.end},
                      {0, row.owned_start, width, row.owned_end},
                      multiple_of_32(width * reduced),
                      multiple_of_32((row.end - row.start) * reduced)});
  }
  return strips;
}

bool lines_large_enough(const std::vector<pixel_box>& lines, const detection_tile& view) {
  if (lines.size() < min_whole_view_lines) return false;
  const double scale = double(view.input_height) / view.region.height();
  std::vector<double> heights;
  for (const auto& line : lines) heights.push_back(line.height() * scale);
  // The smaller lines decide: a phone's time stamps and names are its smallest text.
  const auto low = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 10);
  std::nth_element(heights.begin(), low, heights.end());
  return *low >= min_whole_view_line_height;
}

float_tensor detection_input(const platform::rgb_image& image, const detection_tile& tile) {
  const auto pixels = resample(image, tile.region, tile.input_width, tile.input_height);
  float_tensor input;
  input.shape = {1, 3, tile.input_height, tile.input_width};
  input.values.resize(std::size_t{3} * tile.input_width * tile.input_height);
  write_model_channels(pixels, tile.input_width, tile.input_height, tile.input_width,
                       ocr_manifest::detection_normalisation, input.values.data());
  return input;
}

std::vector<pixel_box> find_text_boxes(const float_tensor& probability, const detection_tile& tile,
                                       int width, int height) {
  std::vector<pixel_box> boxes;
  const int map_width = tile.input_width;
  const int map_height = tile.input_height;
  if (probability.values.size() != std::size_t(map_width) * map_height) return boxes;
  const float* map = probability.values.data();

  // Connected regions of text pixels (8-neighbourhood), each as its bounding box.
  std::vector<std::uint8_t> seen(probability.values.size(), 0);
  std::vector<int> stack;
  const double to_x = static_cast<double>(tile.region.width()) / map_width;
  const double to_y = static_cast<double>(tile.region.height()) / map_height;
  for (int start = 0; start < map_width * map_height; ++start) {
    if (seen[start] || map[start] <= text_threshold) continue;
    pixel_box region{start % map_width, start / map_width, start % map_width + 1,
                     start / map_width + 1};
    seen[start] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % map_width;
      const int y = at / map_width;
      region.left = std::min(region.left, x);
      region.right = std::max(region.right, x + 1);
      region.top = std::min(region.top, y);
      region.bottom = std::max(region.bottom, y + 1);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          const int ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= map_width || ny >= map_height) continue;
          const int next = ny * map_width + nx;
          if (seen[next] || map[next] <= text_threshold) continue;
          seen[next] = 1;
          stack.push_back(next);
        }
      }
    }
    if (std::min(region.width(), region.height()) < min_region_side) continue;
    // A line cut by the top or bottom of a strip is seen whole by the strip beside it.
    if ((region.top == 0 && tile.region.top > 0) ||
        (region.bottom == map_height && tile.region.bottom < height)) {
      continue;
    }

    double sum = 0;
    for (int y = region.top; y < region.bottom; ++y) {
      for (int x = region.left; x < region.right; ++x) sum += map[y * map_width + x];
    }
    if (sum / (region.width() * region.height()) < box_threshold) continue;

    const double margin = static_cast<double>(region.width()) * region.height() * unclip_ratio /
                          (2.0 * (region.width() + region.height()));
    const pixel_box box{
        std::max(0, static_cast<int>(std::floor((region.left - margin) * to_x)) + tile.region.left),
        std::max(0, static_cast<int>(std::floor((region.top - margin) * to_y)) + tile.region.top),
        std::min(width,
                 static_cast<int>(std::ceil((region.right + margin) * to_x)) + tile.region.left),
        std::min(height,
                 static_cast<int>(std::ceil((region.bottom + margin) * to_y)) + tile.region.top)};
    // Kept when it reaches into the owned part. A line across a boundary of ownership is kept by
    // both tiles (their boxes of it may differ by a pixel or two, so its middle could fall on
    // either side, or neither), and a line longer than the columns' overlap comes from both, whole
    // or cut by a column's side; either way the two are joined into one.
    if (box.bottom <= tile.owned.top || box.top >= tile.owned.bottom ||
        box.right <= tile.owned.left || box.left >= tile.owned.right) {
      continue;
    }
    if (box.width() < 1 || box.height() < 1) continue;
    boxes.push_back(box);
  }
  return boxes;
}

std::vector<pixel_box> join_line_pieces(std::vector<pixel_box> boxes) {
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < boxes.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        if (!pieces_of_one_line(boxes[i], boxes[j])) continue;
        boxes[i] = {std::min(boxes[i].left, boxes[j].left), std::min(boxes[i].top, boxes[j].top),
                    std::max(boxes[i].right, boxes[j].right),
                    std::max(boxes[i].bottom, boxes[j].bottom)};
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
        break;
      }
    }
  }
  return boxes;
}

}  // namespace clipboard_host::recognition
