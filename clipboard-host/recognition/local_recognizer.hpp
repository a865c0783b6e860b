// The text recognizer of this computer: Tesseract in this process on Linux, the Windows Runtime's
// recognizer in a hidden PowerShell child on Windows. Neither needs a key or sends anything away.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// Wider or taller images are refused from their header, before they are decoded.
inline constexpr int max_local_image_side = 10000;
inline constexpr std::chrono::milliseconds local_recognition_deadline{20000};
// An engine kept in this process is released after this long without use.
inline constexpr std::chrono::milliseconds local_engine_idle_release{60000};

struct local_recognizer_options {
  // Windows: the value of "SystemRoot" (UTF-8), beneath which PowerShell is looked for.
  std::string system_root{};
  // Linux: the folder holding Tesseract's language data; empty for the system's own.
  std::string language_folder{};
  std::chrono::milliseconds deadline = local_recognition_deadline;
  std::chrono::milliseconds idle_release = local_engine_idle_release;
};

class local_recognizer {
 public:
  virtual ~local_recognizer() = default;

  // The lines of text in the image (PNG, JPEG, BMP or GIF bytes) in reading order, joined by
  // "\n" (empty when there is none). Blocks: call it where waiting is allowed, one call at a
  // time. Errors: local_errc::invalid_image, image_too_large, unavailable, failed (the
  // recognizer's own failure, the deadline, or `cancelled` firing).
  virtual result<std::string> recognize(std::string_view image,
                                        const core::cancel_token& cancelled) = 0;
};

// This platform's recognizer.
std::shared_ptr<local_recognizer> make_local_recognizer(local_recognizer_options options);

}  // namespace clipboard_host::recognition
