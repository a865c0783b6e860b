/*
 * Gives the errc values an error category of their own, with a name and fixed texts.
 * make_error_code stores a value's number beside the single category object from
 * recognition_category, and message() later turns that number back into text.
 */
#include "clipboard-host/recognition/errc.hpp"

#include <string>

namespace clipboard_host::recognition {
namespace {

class category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "clipboard_host.recognition"; }

  std::string message(int value) const override {
    switch (static_cast<errc>(value)) {
      case errc::invalid_body:
        return "request body is not a recognition request";
      case errc::endpoint_refused:
        return "base address is not an allowed endpoint";
      case errc::image_refused:
        return "image is not a png or jpeg data url";
      case errc::model_refused:
        return "model name refused";
      case errc::key_refused:
        return "api key refused";
      case errc::cloud_refused:
        return "cloud refused the request";
      case errc::unreadable_answer:
        return "cloud answer unreadable";
      case errc::blank_answer:
        return "cloud answer holds no text";
    }
    // Any int can be passed in, so numbers that match no errc value end here.
    return "unknown recognition error";
  }
};

}  // namespace

const boost::system::error_category& recognition_category() noexcept {
  // A local static is built on first use, so error codes can also be made while other files'
  // globals are being initialised.
  static const category instance;
  return instance;
}

error_code make_error_code(errc e) noexcept {
  return {static_cast<int>(e), recognition_category()};
}

}  // namespace clipboard_host::recognition
