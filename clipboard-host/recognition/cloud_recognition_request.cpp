#include "clipboard-host/recognition/cloud_recognition_request.hpp"

#include "clipboard-host/recognition/cloud_recognition_errc.hpp"
#include "clipboard-host/recognition/ocr_endpoint.hpp"

#include <boost/regex.hpp>

#include <utility>

namespace clipboard_host::recognition {
namespace {

// 1 to 160 characters: a letter or digit, then letters, digits and . _ : / -. Compiled once at
// start-up; matched against the whole name, so a trailing line feed never passes.
const boost::regex model_pattern("[A-Za-z0-9][A-Za-z0-9._:/-]{0,159}");

bool is_image_data_url(std::string_view image) {
  // Only the prefix is examined; the data itself is the vision model's business.
  return image.starts_with("data:image/png;base64,") ||
         image.starts_with("data:image/jpeg;base64,");
}

bool is_acceptable_key(std::string_view key) {
  // Other control characters pass here and are refused by the HTTP client before anything is sent.
  return !key.empty() && key.size() <= max_key_bytes &&
         key.find_first_of(" \r\n\t") == std::string_view::npos;
}

}  // namespace

result<checked_request> check_cloud_recognition_record(cloud_recognition_request& request) {
  checked_request checked;
  checked.endpoint = ocrEndpoint(request.Base);
  if (checked.endpoint.empty()) return cloud_recognition_errc::endpoint_refused;
  if (!is_image_data_url(request.Image.view())) return cloud_recognition_errc::image_refused;
  if (!boost::regex_match(request.Model.begin(), request.Model.end(), model_pattern)) {
    return cloud_recognition_errc::model_refused;
  }
  if (!is_acceptable_key(request.Key)) return cloud_recognition_errc::key_refused;
  checked.model = std::move(request.Model);
  checked.key = std::move(request.Key);
  checked.image = request.Image.view();
  return checked;
}

}  // namespace clipboard_host::recognition
