// Line recognition with the CRNN model: crops of text lines in, characters out by greedy CTC
// decoding over the model's character list.
#pragma once

#include "clipboard-host/platform/image_decoding.hpp"
#include "clipboard-host/recognition/image_resampling.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "clipboard-host/recognition/onnx_runtime.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::recognition {

// The model reads lines at this height.
using ocr_manifest::line_input_height;

// The model's classes: each line of the character list file with the CTC blank among them (first,
// for PP-OCR's models) and then the space, which the file leaves out, where the model has one.
std::vector<std::string> read_character_classes(std::string_view character_list);

// How wide a line's crop of `image` is at line_input_height.
int line_input_width(const platform::rgb_image& image, const pixel_box& line);

// One batch of the model's input: the lines' crops of `image` at line_input_height, each as wide
// as its shape asks, padded on the right to the widest with its own background (the median colour
// of its last column), so that the padding adds no edge for the model to read as a character.
float_tensor line_batch_input(const platform::rgb_image& image, std::span<const pixel_box> lines);

// The lines in batches for line_batch_input, as indices into `widths` (each line's
// line_input_width): widest first, so that two threads reading them in turn finish together; a
// batch holds lines of one width only, so that none is padded, and at present one line (see
// line_recognition.cpp for why).
std::vector<std::vector<std::size_t>> line_batches(std::span<const int> widths);

struct recognised_line {
  std::string text;
  // The mean probability of the characters read; 0 when none were.
  float confidence = 0;
};

// The text of each line of a batch from the model's output (lines x steps x classes): the most
// likely class at each step, repeats merged and blanks dropped.
std::vector<recognised_line> decode_lines(const float_tensor& output,
                                          const std::vector<std::string>& classes);

}  // namespace clipboard_host::recognition
