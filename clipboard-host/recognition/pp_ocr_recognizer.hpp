// The recognizer of this computer: PP-OCR loaded on the first recognition and released after a
// while without use, so that an idle program stays small.
#pragma once

#include "clipboard-host/recognition/local_recognizer.hpp"

#include <memory>

namespace clipboard_host::recognition {

class pp_ocr_recognizer final : public local_recognizer {
 public:
  explicit pp_ocr_recognizer(local_recognizer_options options);
  ~pp_ocr_recognizer() override;
  pp_ocr_recognizer(const pp_ocr_recognizer&) = delete;
  pp_ocr_recognizer& operator=(const pp_ocr_recognizer&) = delete;

  result<std::string> recognize(std::string_view image,
                                const core::cancel_token& cancelled) override;

  // Whether an engine is held now.
  bool engine_loaded() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace clipboard_host::recognition
