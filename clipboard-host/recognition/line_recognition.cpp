#include "clipboard-host/recognition/line_recognition.hpp"

#include "clipboard-host/recognition/model_input.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace clipboard_host::recognition {
namespace {

// A line's crop is at most this many times wider than high, so that one long line cannot make
// the whole batch huge; PP-OCR lines of a screenshot rarely come near it.
constexpr int max_line_aspect = 80;

int input_width_of(const pixel_box& line) {
  const double aspect = static_cast<double>(line.width()) / line.height();
  return std::clamp(static_cast<int>(std::ceil(line_input_height * aspect)), line_input_height / 4,
                    line_input_height * max_line_aspect);
}

// The detector's box ends at the last stroke it saw, which can cut a line's trailing full-width
// comma or full stop (a few faint strokes at the bottom of an otherwise empty cell); the crop
// reaches this much of the line's height further to the right. Not to the left: a bubble's
// edge there would be read as a bracket.
constexpr double trailing_margin = 0.25;

pixel_box crop_for_reading(const pixel_box& line, const platform::rgb_image& image) {
  const int margin = static_cast<int>(std::lround(line.height() * trailing_margin));
  return {line.left, line.top, std::min(static_cast<int>(image.width), line.right + margin),
          line.bottom};
}

// Lines go to the model one at a time. Its neck attends across the whole line, so a line padded
// to a wider neighbour reads differently (a mark lost or gained on several screenshots of the
// corpus when lines within four fifths of the widest were batched), and on two cores batches were
// no faster: padded ones of two lines about as fast as one at a time, of four and eight up to
// twice as slow, and unpadded ones of lines of one width a few per cent slower.
constexpr std::size_t batch_lines = 1;

// The median colour of a crop's last column, per RGB channel: the line's background.
std::array<std::uint8_t, 3> background_of(const std::vector<std::uint8_t>& rgb, int width,
                                          int height) {
  std::array<std::uint8_t, 3> colour{};
  std::vector<std::uint8_t> column(static_cast<std::size_t>(height));
  for (int channel = 0; channel < 3; ++channel) {
    for (int y = 0; y < height; ++y) {
      column[static_cast<std::size_t>(y)] =
          rgb[(static_cast<std::size_t>(y) * width + width - 1) * 3 + channel];
    }
    std::nth_element(column.begin(), column.begin() + height / 2, column.end());
    colour[static_cast<std::size_t>(channel)] = column[static_cast<std::size_t>(height / 2)];
  }
  return colour;
}

// The first index of the largest of `count` values, as std::max_element gives it, a few times
// faster: the model's output has thousands of classes at every step, and one running maximum
// makes each comparison wait on the one before. Eight running maxima side by side find the value,
// and a second pass its first place.
std::size_t first_largest(const float* values, std::size_t count) {
  constexpr std::size_t lanes = 8;
  std::array<float, lanes> largest;
  largest.fill(-std::numeric_limits<float>::infinity());
  std::size_t k = 0;
  for (; k + lanes <= count; k += lanes) {
    for (std::size_t j = 0; j < lanes; ++j) largest[j] = std::max(largest[j], values[k + j]);
  }
  float most = *std::max_element(largest.begin(), largest.end());
  for (; k < count; ++k) most = std::max(most, values[k]);
  for (std::size_t i = 0; i < count; ++i) {
    if (values[i] == most) return i;
  }
  return 0;
}

}  // namespace

int line_input_width(const platform::rgb_image& image, const pixel_box& line) {
  return input_width_of(crop_for_reading(line, image));
}

std::vector<std::vector<std::size_t>> line_batches(std::span<const int> widths) {
  std::vector<std::size_t> order(widths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return widths[a] > widths[b]; });
  std::vector<std::vector<std::size_t>> batches;
  for (const auto i : order) {
    if (!batches.empty() && batches.back().size() < batch_lines &&
        widths[batches.back().front()] == widths[i]) {
      batches.back().push_back(i);
    } else {
      batches.push_back({i});
    }
  }
  return batches;
}

std::vector<std::string> read_character_classes(std::string_view character_list) {
  std::vector<std::string> classes;
  while (!character_list.empty()) {
    const auto end = character_list.find('\n');
    std::string_view line = character_list.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    classes.emplace_back(line);
    if (end == std::string_view::npos) break;
    character_list.remove_prefix(end + 1);
  }
  if (ocr_manifest::space_class_last) classes.emplace_back(" ");
  classes.insert(classes.begin() + ocr_manifest::ctc_blank_class, std::string());
  return classes;
}

float_tensor line_batch_input(const platform::rgb_image& image, std::span<const pixel_box> lines) {
  std::vector<pixel_box> crops;
  crops.reserve(lines.size());
  for (const auto& line : lines) crops.push_back(crop_for_reading(line, image));
  int width = 0;
  for (const auto& crop : crops) width = std::max(width, input_width_of(crop));
  float_tensor input;
  input.shape = {static_cast<std::int64_t>(lines.size()), 3, line_input_height, width};
  input.values.resize(lines.size() * 3 * line_input_height * width);
  const channel_normalisation& normalisation = ocr_manifest::recognition_normalisation;
  const std::size_t plane = std::size_t{line_input_height} * width;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int line_width = input_width_of(crops[i]);
    const auto pixels = resample(image, crops[i], line_width, line_input_height);
    float* planes = input.values.data() + i * 3 * plane;
    write_model_channels(pixels, line_width, line_input_height, width, normalisation, planes);
    if (line_width == width) continue;
    const auto background = background_of(pixels, line_width, line_input_height);
    for (int channel = 0; channel < 3; ++channel) {
      // Model channel 0 is blue: RGB's third byte.
      const float value = (background[static_cast<std::size_t>(2 - channel)] / 255.0f -
                           normalisation.mean[channel]) /
                          normalisation.deviation[channel];
      for (int y = 0; y < line_input_height; ++y) {
        float* row = planes + channel * plane + static_cast<std::size_t>(y) * width;
        std::fill(row + line_width, row + width, value);
      }
    }
  }
  return input;
}

std::vector<recognised_line> decode_lines(const float_tensor& output,
                                          const std::vector<std::string>& classes) {
  std::vector<recognised_line> lines;
  if (output.shape.size() != 3) return lines;
  const auto count = static_cast<std::size_t>(output.shape[0]);
  const auto steps = static_cast<std::size_t>(output.shape[1]);
  const auto width = static_cast<std::size_t>(output.shape[2]);
  if (width != classes.size() || output.values.size() != count * steps * width) return lines;
  for (std::size_t i = 0; i < count; ++i) {
    recognised_line line;
    double sum = 0;
    std::size_t read = 0;
    std::size_t previous = ocr_manifest::ctc_blank_class;
    for (std::size_t t = 0; t < steps; ++t) {
      const float* p = output.values.data() + (i * steps + t) * width;
      const auto best = first_largest(p, width);
      if (best != ocr_manifest::ctc_blank_class && best != previous) {
        line.text += classes[best];
        sum += p[best];
        ++read;
      }
      previous = best;
    }
    line.confidence = read == 0 ? 0.0f : static_cast<float>(sum / read);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace clipboard_host::recognition
