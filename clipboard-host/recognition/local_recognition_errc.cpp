#include "clipboard-host/recognition/local_recognition_errc.hpp"

#include <string>

namespace clipboard_host::recognition {
namespace {

class category final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "clipboard_host.local_recognition"; }

  std::string message(int value) const override {
    switch (static_cast<local_errc>(value)) {
      case local_errc::invalid_image:
        return "image invalid";
      case local_errc::image_too_large:
        return "image too large";
      case local_errc::unavailable:
        return "local recognizer unavailable";
      case local_errc::busy:
        return "local recognizer busy";
      case local_errc::failed:
        return "local recognition failed";
    }
    return "unknown local recognition error";
  }
};

}  // namespace

const boost::system::error_category& local_recognition_category() noexcept {
  static const category instance;
  return instance;
}

error_code make_error_code(local_errc e) noexcept {
  return {static_cast<int>(e), local_recognition_category()};
}

}  // namespace clipboard_host::recognition
