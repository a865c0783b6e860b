// PP-OCR on ONNX Runtime: the DB detection model finds the text lines of a screenshot, the CRNN
// recognition model reads each line from the full-resolution picture, and the lines come out in
// reading order.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/image_decoding.hpp"
#include "clipboard-host/recognition/image_resampling.hpp"
#include "clipboard-host/recognition/line_recognition.hpp"
#include "clipboard-host/recognition/onnx_runtime.hpp"
#include "clipboard-host/recognition/text_detection.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace clipboard_host::recognition {

class pp_ocr_engine {
 public:
  // ONNX Runtime (`library`, a file name in `folder`) and both models from `folder`. Errors:
  // onnx_runtime_errc (library_unavailable, model_refused), or the system's when a file cannot be
  // read.
  static result<std::unique_ptr<pp_ocr_engine>> load(const std::filesystem::path& folder,
                                                     const char* library);

  std::shared_ptr<const onnx_runtime> runtime() const { return runtime_; }

  // The lines of text in reading order; lines read with little confidence (an icon, a picture)
  // are left out. Each run goes through `control`. Errors: onnx_runtime_errc::run_failed.
  result<std::vector<std::string>> read_lines(const platform::rgb_image& image,
                                              const onnx_run_control& control) const;

 private:
  pp_ocr_engine() = default;

  // The boxes of the lines the detection model finds in `tile`. Errors:
  // onnx_runtime_errc::run_failed.
  result<std::vector<pixel_box>> detect_lines(const platform::rgb_image& image,
                                              const detection_tile& tile,
                                              const onnx_run_control& control,
                                              arena_after_run arena) const;

  // Each box's line, in batches of lines of similar width, two batches at a time (see the thread
  // counts). Errors: onnx_runtime_errc::run_failed.
  result<std::vector<recognised_line>> read_each_line(const platform::rgb_image& image,
                                                      const std::vector<pixel_box>& boxes,
                                                      const onnx_run_control& control) const;

  std::shared_ptr<onnx_runtime> runtime_;
  std::unique_ptr<onnx_session> detection_;
  std::unique_ptr<onnx_session> recognition_;
  std::vector<std::string> classes_;
};

}  // namespace clipboard_host::recognition
