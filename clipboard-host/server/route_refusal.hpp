// How a route answers its failures: each route ends with one table of rows, read by
// refusal_answer, so that every failure of the route and its answer stand in one block.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/server/response.hpp"

#include <span>
#include <string_view>

namespace clipboard_host::server {

// One row of a route's refusal table: an error, and the status and text the page gets for it.
// An empty `text` stands for the error's own message, for errors whose message already is the
// route's text.
struct route_refusal {
  error_code error;
  http::status status;
  std::string_view text;
};

// The key of a table's last row when no error of the route's own stands for everything else
// (transport failures, a platform's reasons that never leave the process).
inline const error_code any_other_error;

// The plain-text refusal (error_answer) of the first row whose error equals `error`. An error
// that no row before the last names gets the last row's answer: a table ends with the route's
// answer for everything else. An empty table answers 500.
response refusal_answer(const error_code& error, std::span<const route_refusal> table);

}  // namespace clipboard_host::server
