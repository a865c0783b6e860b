// Failures of the local feed relay. The route turns each into its answer in one place.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::messages {

enum class local_feed_errc {
  // The page's body is not a monitor request this route accepts.
  invalid_request = 1,
  // The feed service gave no answer headers: unreachable, too slow, or the page went away.
  backend_offline,
  // The feed service answered, but not with a status 200 and a complete, well-typed list.
  invalid_feed,
  // More messages qualified than one batch may carry.
  batch_limit_exceeded,
};

error_code make_error_code(local_feed_errc e) noexcept;

}  // namespace clipboard_host::messages

template <>
struct boost::system::is_error_code_enum<clipboard_host::messages::local_feed_errc>
    : std::true_type {};
