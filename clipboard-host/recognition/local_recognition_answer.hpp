// What the Windows recognition script prints: one compact JSON object {"status": ..., "text": ...}.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <string_view>

namespace clipboard_host::recognition {

// The text of status "ok", or the failure another status stands for: "unavailable"
// (local_errc::unavailable), "invalid" (invalid_image), "too_large" (image_too_large). Status
// "failed", any other status, a missing or non-string text with "ok", or output that is not one
// such object: local_errc::failed.
result<std::string> read_recognition_script_output(std::string_view output);

}  // namespace clipboard_host::recognition
