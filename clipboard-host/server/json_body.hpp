// Reads the first JSON value of a request body, within a byte limit, for the POST routes.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/server/request_body.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstddef>

namespace clipboard_host::server {

// The body's first JSON value; what follows it is not read. Errors: the body's read error, or
// core::decoding_errc::invalid_json / json_too_large (no end within `limit` bytes) /
// json_incomplete.
boost::asio::awaitable<result<boost::json::value>> read_json_body(request_body& body,
                                                                  std::size_t limit);

}  // namespace clipboard_host::server
