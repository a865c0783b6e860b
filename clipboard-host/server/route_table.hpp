// The service routes as data: one row per route with its word, method, header conditions and
// handler. The gate walks the table; the launcher writes it, so adding a route is one row.
#pragma once

#include "clipboard-host/server/http_server.hpp"

#include <boost/beast/http/verb.hpp>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace clipboard_host::server {

// The header conditions a route's request must meet besides its path and method.
struct route_conditions {
  // The first "Origin" equals "http://" followed by the request's Host.
  bool origin_match = false;
  // "Sec-Fetch-Site" equals "same-origin".
  bool same_origin_fetch = false;
};

// A route that answers at once from the head alone (the health banner, the ping), without a
// coroutine of its own.
using immediate_handler = std::function<response(const request&)>;

// What answers a route's requests: a handler that may read the body and wait, or one that
// answers at once.
using route_handler = std::variant<request_handler, immediate_handler>;

struct service_route {
  // The path after the route prefix ("text" for "/<token>/text"), compared exactly.
  std::string word;
  http::verb method = http::verb::get;
  route_conditions conditions;
  // An empty handler answers 404, as a route that is not there.
  route_handler handler;
};

// Walked in order; the first row whose word, method and conditions all hold answers.
using route_table = std::vector<service_route>;

}  // namespace clipboard_host::server
