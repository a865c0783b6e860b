// Failures of the notification reader route. The route turns each into its answer in one place.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::messages {

enum class wechat_notifications_errc {
  // The body is not a monitor request this route accepts (too large, not JSON, wrong types,
  // "since" below 1, no monitors or more than 100).
  invalid_request = 1,
  // A monitor's name is blank or too long, or its kind is neither "direct" nor "group".
  invalid_conversation,
  // Another notification read is running.
  reader_busy,
  // The PowerShell child could not start, ran out of time, was cancelled, exited non-zero or
  // printed something that is not one JSON value.
  reader_unavailable,
};

error_code make_error_code(wechat_notifications_errc e) noexcept;

}  // namespace clipboard_host::messages

template <>
struct boost::system::is_error_code_enum<clipboard_host::messages::wechat_notifications_errc>
    : std::true_type {};
