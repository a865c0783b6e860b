// The Linux recognizer: Tesseract with the Simplified Chinese and English models, loaded on the
// first recognition and released after a while without use, so that an idle program stays small.
#pragma once

#include "clipboard-host/recognition/local_recognizer.hpp"

#include <memory>

namespace clipboard_host::recognition {

class tesseract_recognizer final : public local_recognizer {
 public:
  explicit tesseract_recognizer(local_recognizer_options options);
  ~tesseract_recognizer() override;
  tesseract_recognizer(const tesseract_recognizer&) = delete;
  tesseract_recognizer& operator=(const tesseract_recognizer&) = delete;

  result<std::string> recognize(std::string_view image,
                                const core::cancel_token& cancelled) override;

  // Whether an engine is held now.
  bool engine_loaded() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace clipboard_host::recognition
