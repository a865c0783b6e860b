// Tesseract and Leptonica, loaded at run time through their C interfaces: the program starts and
// idles without them, and they go again when the recognizer releases its engine.
#pragma once

#include "clipboard-host/platform/shared_library.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include <memory>

namespace clipboard_host::recognition {

struct tesseract_procedures {
  decltype(&::findFileFormatBuffer) find_file_format_buffer = nullptr;
  decltype(&::pixReadHeaderMem) pix_read_header_mem = nullptr;
  decltype(&::pixReadMem) pix_read_mem = nullptr;
  decltype(&::pixDestroy) pix_destroy = nullptr;
  decltype(&::setMsgSeverity) set_msg_severity = nullptr;

  decltype(&::TessBaseAPICreate) api_create = nullptr;
  decltype(&::TessBaseAPIDelete) api_delete = nullptr;
  decltype(&::TessBaseAPIInit4) api_init = nullptr;
  decltype(&::TessBaseAPISetImage2) api_set_image = nullptr;
  decltype(&::TessBaseAPISetSourceResolution) api_set_source_resolution = nullptr;
  decltype(&::TessBaseAPIRecognize) api_recognize = nullptr;
  decltype(&::TessBaseAPIGetIterator) api_get_iterator = nullptr;
  decltype(&::TessBaseAPIClear) api_clear = nullptr;
  decltype(&::TessResultIteratorNext) iterator_next = nullptr;
  decltype(&::TessResultIteratorGetUTF8Text) iterator_text = nullptr;
  decltype(&::TessResultIteratorDelete) iterator_delete = nullptr;
  decltype(&::TessDeleteText) delete_text = nullptr;
  decltype(&::TessMonitorCreate) monitor_create = nullptr;
  decltype(&::TessMonitorDelete) monitor_delete = nullptr;
  decltype(&::TessMonitorSetCancelFunc) monitor_set_cancel_func = nullptr;
  decltype(&::TessMonitorSetCancelThis) monitor_set_cancel_this = nullptr;
};

// Both libraries with every procedure bound; unloaded when destroyed.
class tesseract_library {
 public:
  // Nothing when either library or one of its procedures is missing.
  static std::unique_ptr<tesseract_library> load();

  const tesseract_procedures& procedures() const { return procedures_; }

 private:
  tesseract_library(platform::shared_library leptonica, platform::shared_library tesseract)
      : leptonica_(std::move(leptonica)), tesseract_(std::move(tesseract)) {}

  // Declared first, unloaded last: Tesseract uses Leptonica.
  platform::shared_library leptonica_;
  platform::shared_library tesseract_;
  tesseract_procedures procedures_;
};

}  // namespace clipboard_host::recognition
