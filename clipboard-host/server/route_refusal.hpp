// How a route answers its failures: each route ends with one refusal table, so that every
// failure of the route and its answer stand in one block, together with the answer for any
// error that no row names.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/server/response.hpp"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace clipboard_host::server {

// A refusal's status and text.
struct refusal_text {
  http::status status;
  std::string_view text;
};

// One row of a refusal table: an error, and the status and text the page gets for it. An empty
// `text` stands for the error's own message, for errors whose message already is the route's
// text.
struct route_refusal {
  error_code error;
  http::status status;
  std::string_view text;
};

// The answer of a route to a failure it did not foresee (an error of a kind none of its parts
// reports): the server's own 500 "500 Internal Server Error".
inline constexpr refusal_text unexpected_failure{http::status::internal_server_error,
                                                 internal_error_text};

// The answer to a shortage of the server's own (server::resource_errc), in every route's table.
inline constexpr std::string_view service_unavailable_text = "503 Service Unavailable";

class refusal_table {
 public:
  // `otherwise` answers every error that no row names, with its own text: an error nobody
  // foresaw never borrows the text of one that a row names.
  refusal_table(std::initializer_list<route_refusal> rows, refusal_text otherwise);

  // The status and text of the first row whose error equals `error` (the same category and
  // value), else those of `otherwise`; 503 service_unavailable_text for any resource_errc. An empty
  // text stands for the error's own message.
  refusal_text find(const error_code& error) const;

  // The plain-text refusal (error_answer) for `error`.
  response answer(const error_code& error) const;

 private:
  std::vector<route_refusal> rows_;
  refusal_text otherwise_;
};

}  // namespace clipboard_host::server
