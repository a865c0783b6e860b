#include "clipboard-host/recognition/pp_ocr_engine.hpp"

#include "clipboard-host/platform/files.hpp"
#include "clipboard-host/recognition/line_recognition.hpp"
#include "clipboard-host/recognition/model_graph_folding.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "clipboard-host/recognition/reading_order.hpp"
#include "clipboard-host/recognition/text_detection.hpp"

#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

namespace clipboard_host::recognition {
namespace {

// Lines read with less mean confidence are not text.
using ocr_manifest::min_line_confidence;

// Detection runs on two operator threads: its one large run per tile divides well. A batch of
// lines is small and divides less well, so two batches are read side by side instead, each on
// one thread: on two cores a screen of chat windows is read about a tenth sooner.
constexpr int detection_threads = 2;
constexpr int recognition_threads = 1;

}  // namespace

result<std::unique_ptr<pp_ocr_engine>> pp_ocr_engine::load(const std::filesystem::path& folder,
                                                           const char* library) {
  std::unique_ptr<pp_ocr_engine> engine(new pp_ocr_engine());
  auto runtime = onnx_runtime::load(folder / library);
  if (!runtime) return runtime.error();
  engine->runtime_ = std::move(*runtime);

  const auto open = [&](const char* file, int threads) -> result<std::unique_ptr<onnx_session>> {
    // The bytes go once the session is made: ONNX Runtime keeps its own copy of the weights.
    const auto model = platform::read_whole_file(folder / file);
    if (!model) return model.error();
    return engine->runtime_->open_session(fold_elementwise_chains(*model).bytes, threads);
  };
  auto detection = open(ocr_manifest::detection_model, detection_threads);
  if (!detection) return detection.error();
  engine->detection_ = std::move(*detection);
  auto recognition = open(ocr_manifest::recognition_model, recognition_threads);
  if (!recognition) return recognition.error();
  engine->recognition_ = std::move(*recognition);

  const auto characters = platform::read_whole_file(folder / ocr_manifest::character_list);
  if (!characters) return characters.error();
  engine->classes_ = read_character_classes(*characters);
  return engine;
}

result<std::vector<std::string>> pp_ocr_engine::read_lines(const platform::rgb_image& image,
                                                           const onnx_run_control& control) const {
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  const auto tiles = plan_detection_tiles(width, height);
  std::vector<pixel_box> boxes;
  // One phase's tiles share one input size: the arena is kept from one to the next, and handed
  // back by the last.
  const auto detect_each = [&](const std::vector<detection_tile>& phase,
                               std::vector<pixel_box>& found) -> result<void> {
    for (std::size_t i = 0; i < phase.size(); ++i) {
      const auto arena = i + 1 < phase.size() ? arena_after_run::keep : arena_after_run::hand_back;
      const auto lines = detect_lines(image, phase[i], control, arena);
      if (!lines) return lines.error();
      found.insert(found.end(), lines->begin(), lines->end());
    }
    return {};
  };
  if (const auto look =
          tiles.size() > 1 ? first_look(width, height) : std::vector<detection_tile>{};
      !look.empty()) {
    std::vector<pixel_box> seen;
    if (auto done = detect_each(look, seen); !done) return done.error();
    if (lines_large_enough(seen, look.front())) boxes = std::move(seen);
  }
  if (boxes.empty()) {
    if (auto done = detect_each(tiles, boxes); !done) return done.error();
  }
  boxes = join_line_pieces(std::move(boxes));
  auto read = read_each_line(image, boxes, control);
  if (!read) return read.error();

  std::vector<std::string> texts;
  texts.reserve(read->size());
  for (const auto& line : *read) texts.push_back(line.text);
  std::vector<std::string> lines;
  for (const auto i : order_for_reading(boxes, texts)) {
    auto& line = (*read)[i];
    if (line.confidence >= min_line_confidence) lines.push_back(std::move(line.text));
  }
  return lines;
}

result<std::vector<pixel_box>> pp_ocr_engine::detect_lines(const platform::rgb_image& image,
                                                           const detection_tile& tile,
                                                           const onnx_run_control& control,
                                                           arena_after_run arena) const {
  const auto probability = detection_->run(detection_input(image, tile), control, arena);
  if (!probability) return probability.error();
  return find_text_boxes(*probability, tile, static_cast<int>(image.width),
                         static_cast<int>(image.height));
}

result<std::vector<recognised_line>> pp_ocr_engine::read_each_line(
    const platform::rgb_image& image, const std::vector<pixel_box>& boxes,
    const onnx_run_control& control) const {
  // The widest lines first, two threads taking them in turn (line_batches).
  std::vector<int> widths;
  widths.reserve(boxes.size());
  for (const auto& box : boxes) widths.push_back(line_input_width(image, box));
  const auto batches = line_batches(widths);
  std::vector<recognised_line> read(boxes.size());
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  const auto reader = [&] {
    std::vector<pixel_box> lines;
    for (std::size_t b = next++; b < batches.size() && !failed; b = next++) {
      lines.clear();
      for (const auto i : batches[b]) lines.push_back(boxes[i]);
      const auto output = recognition_->run(line_batch_input(image, lines), control);
      auto decoded = output ? decode_lines(*output, classes_) : std::vector<recognised_line>{};
      // A model whose classes do not match the character list reads nothing sensible.
      if (decoded.size() != lines.size()) {
        failed = true;
        return;
      }
      for (std::size_t k = 0; k < lines.size(); ++k) read[batches[b][k]] = std::move(decoded[k]);
    }
  };
  {
    std::optional<std::jthread> helper;
    try {
      if (batches.size() > 1) helper.emplace(reader);
    } catch (const std::system_error&) {
      // No thread to spare: this one reads every line.
    }
    reader();
  }
  if (failed) return onnx_runtime_errc::run_failed;
  return read;
}

}  // namespace clipboard_host::recognition
