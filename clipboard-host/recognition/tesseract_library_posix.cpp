/*
 * Opens Leptonica and Tesseract at run time and fills one table with their C functions. The result
 * is all or nothing: callers get a library whose pointers are all bound, or null, and so need no
 * check per function.
 */
#include "clipboard-host/recognition/tesseract_library_posix.hpp"

namespace clipboard_host::recognition {

std::unique_ptr<tesseract_library> tesseract_library::load() {
  // Debian 12's libleptonica-dev and libtesseract-dev sonames.
  auto leptonica = platform::shared_library::open("liblept.so.5");
  if (!leptonica) return nullptr;
  auto tesseract = platform::shared_library::open("libtesseract.so.5");
  if (!tesseract) return nullptr;
  // The constructor is private, which rules out std::make_unique. The handles move in before
  // binding, so from here on the library owns them and any early return releases both.
  std::unique_ptr<tesseract_library> library(
      new tesseract_library(std::move(*leptonica), std::move(*tesseract)));

  tesseract_procedures& p = library->procedures_;
  const platform::shared_library& l = library->leptonica_;
  const platform::shared_library& t = library->tesseract_;
  // The chain stops at the first name that cannot be bound and leaves the later pointers null. A
  // function added to tesseract_procedures needs its own bind here, or it stays null in a library
  // reported as complete.
  const bool complete =
      l.bind("findFileFormatBuffer", p.find_file_format_buffer) &&
      l.bind("pixReadHeaderMem", p.pix_read_header_mem) && l.bind("pixReadMem", p.pix_read_mem) &&
      l.bind("pixDestroy", p.pix_destroy) && l.bind("setMsgSeverity", p.set_msg_severity) &&
      t.bind("TessBaseAPICreate", p.api_create) && t.bind("TessBaseAPIDelete", p.api_delete) &&
      t.bind("TessBaseAPIInit4", p.api_init) && t.bind("TessBaseAPISetImage2", p.api_set_image) &&
      t.bind("TessBaseAPISetSourceResolution", p.api_set_source_resolution) &&
      t.bind("TessBaseAPIRecognize", p.api_recognize) &&
      t.bind("TessBaseAPIGetIterator", p.api_get_iterator) &&
      t.bind("TessBaseAPIClear", p.api_clear) &&
      t.bind("TessResultIteratorNext", p.iterator_next) &&
      t.bind("TessResultIteratorGetUTF8Text", p.iterator_text) &&
      t.bind("TessResultIteratorDelete", p.iterator_delete) &&
      t.bind("TessDeleteText", p.delete_text) && t.bind("TessMonitorCreate", p.monitor_create) &&
      t.bind("TessMonitorDelete", p.monitor_delete) &&
      t.bind("TessMonitorSetCancelFunc", p.monitor_set_cancel_func) &&
      t.bind("TessMonitorSetCancelThis", p.monitor_set_cancel_this);
  // This test must precede the call below, which goes through one of the bound pointers.
  if (!complete) return nullptr;
  // Leptonica reports refused images on standard error; the route answers them instead.
  p.set_msg_severity(L_SEVERITY_NONE);
  return library;
}

}  // namespace clipboard_host::recognition
