// libcurl's own failure codes as error codes, for calls that fail before an answer's headers.
#pragma once

#include "clipboard-host/core/result.hpp"

namespace clipboard_host::net {

// The error code for a CURLcode value, in the category "curl" with curl_easy_strerror's texts.
error_code make_curl_error(int code) noexcept;

}  // namespace clipboard_host::net
