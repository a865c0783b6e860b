// The text recognizer of this computer: PP-OCR on ONNX Runtime in this process, the same engine on
// Linux and Windows. It needs no key and sends nothing away.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// Wider or taller images, or images of more pixels, are refused from their header, before they
// are decoded.
inline constexpr int max_local_image_side = 10000;
inline constexpr std::uint64_t max_local_image_pixels = 25'000'000;
inline constexpr std::chrono::milliseconds local_recognition_deadline{20000};
// An engine kept in this process is released after this long without use.
inline constexpr std::chrono::milliseconds local_engine_idle_release{60000};

struct local_recognizer_options {
  // The folder of ONNX Runtime and the models; empty for the "ocr" folder beside the executable.
  std::filesystem::path files_folder{};
  std::chrono::milliseconds deadline = local_recognition_deadline;
  std::chrono::milliseconds idle_release = local_engine_idle_release;
};

class local_recognizer {
 public:
  virtual ~local_recognizer() = default;

  // The lines of text in the image (PNG or JPEG bytes) in reading order, joined by
  // "\n" (empty when there is none). Blocks: call it where waiting is allowed, one call at a
  // time. Errors: local_recognition_errc::invalid_image, image_too_large, unavailable, failed (the
  // recognizer's own failure, the deadline, or `cancelled` firing).
  virtual result<std::string> recognize(std::string_view image,
                                        const core::cancel_token& cancelled) = 0;
};

// The recognizer: PP-OCR, loaded on first use and released after `idle_release` unused.
std::shared_ptr<local_recognizer> make_local_recognizer(local_recognizer_options options);

}  // namespace clipboard_host::recognition
