/*
 * Reduces the page's JSON body to raw image bytes in three steps: decode the record, match a data
 * URL prefix, decode the Base64 after it. A failure at any step gives the same error, so callers
 * cannot tell which one refused the body.
 */
#include "clipboard-host/recognition/local_recognition_request.hpp"

#include "clipboard-host/core/base64.hpp"
#include "clipboard-host/core/json_record_decoder.hpp"
#include "clipboard-host/recognition/cloud_recognition_request.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"

#include <array>
#include <string_view>

namespace clipboard_host::recognition {
namespace {

struct local_recognition_request {
  core::json_text Image;
};

const core::json_record<local_recognition_request> request_json{
    {"image", &local_recognition_request::Image},
};

// The types the recognizer decodes; the bytes themselves are judged by the decoder.
constexpr std::array<std::string_view, 2> image_prefixes{
    "data:image/png;base64,",
    "data:image/jpeg;base64,",
};

}  // namespace

result<std::string> decode_local_recognition_request(const boost::json::value& body) {
  const auto request = core::decode_record(body, request_json);
  if (!request) return local_recognition_errc::invalid_image;
  const std::string_view image = request->Image.view();
  for (const std::string_view prefix : image_prefixes) {
    // Matching is case-sensitive, so "data:image/PNG;base64," is refused. Neither prefix begins
    // the other, so a Base64 failure can return at once without trying the next.
    if (!image.starts_with(prefix)) continue;
    auto bytes = core::base64_decode(image.substr(prefix.size()));
    if (!bytes) return local_recognition_errc::invalid_image;
    return std::move(*bytes);
  }
  return local_recognition_errc::invalid_image;
}

}  // namespace clipboard_host::recognition
