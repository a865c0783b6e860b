// What the page sends to have one screenshot transcribed on this computer: {"image": data URL}.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <boost/json/value.hpp>

#include <string>

namespace clipboard_host::recognition {

// The image's bytes from the body's "image" member, a data URL "data:image/<type>;base64,..."
// of type png or jpeg with padded Base64. Error: local_recognition_errc::invalid_image.
result<std::string> decode_local_recognition_request(const boost::json::value& body);

}  // namespace clipboard_host::recognition
