// libcurl's own failure codes as error codes, for calls that fail before an answer's headers.
#pragma once

#include "clipboard-host/core/result.hpp"

namespace clipboard_host::net {

// Category of libcurl's CURLcode values; messages are curl_easy_strerror's.
const boost::system::error_category& curl_category() noexcept;

// The error code for a CURLcode value.
error_code make_curl_error(int code) noexcept;

}  // namespace clipboard_host::net
