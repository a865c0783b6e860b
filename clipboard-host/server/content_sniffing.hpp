// The content type the server gives a non-empty body whose handler set none.
#pragma once

#include <string_view>

namespace clipboard_host::server {

// Recognises HTML, a few image and document signatures, and plain text
// ("text/plain; charset=utf-8"); anything else with binary bytes is "application/octet-stream".
std::string_view sniff_content_type(std::string_view body);

}  // namespace clipboard_host::server
