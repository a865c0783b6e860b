#include "clipboard-host/server/gate.hpp"

#include <exception>

#include "clipboard-host/server/file_serving.hpp"

namespace clipboard_host::server {
namespace {

// The headers every answer of the gate carries, as the lines they go on the wire as.
constexpr std::string_view nosniff_name = "X-Content-Type-Options";
constexpr std::string_view every_answers_lines =
    "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n";
// The content serving's own errors describe the request, not a file, and carry no caching.
constexpr std::string_view nosniff_line = every_answers_lines.substr(0, 33);
static_assert(nosniff_line == "X-Content-Type-Options: nosniff\r\n");

response not_found() { return error_answer(http::status::not_found, not_found_text); }

// Compared piecewise, so that no "http://" + Host is built for every request.
bool origin_matches(const request& req) {
  constexpr std::string_view scheme = "http://";
  if (!req.has_header("Origin")) return false;
  const std::string_view origin = req.header("Origin");
  return origin.size() == scheme.size() + req.host.size() && origin.starts_with(scheme) &&
         origin.ends_with(req.host);
}

bool same_origin_fetch(const request& req) { return req.header("Sec-Fetch-Site") == "same-origin"; }

// The gate's lines replace any the handler set of the same names.
void add_gate_lines(response& answer) {
  if (answer.headers.begin() != answer.headers.end()) {
    answer.headers.erase(nosniff_name);
    answer.headers.erase(http::field::cache_control);
  }
  answer.fixed_fields = answer.omit_cache_control ? nosniff_line : every_answers_lines;
}

bool conditions_hold(const route_conditions& conditions, const request& req) {
  return (!conditions.origin_match || origin_matches(req)) &&
         (!conditions.same_origin_fetch || same_origin_fetch(req));
}

}  // namespace

response answer_health(const request&) {
  response answer;
  answer.body = health_banner;
  return answer;
}

response answer_ping(const request&) {
  response answer;
  answer.status = http::status::no_content;
  return answer;
}

gate::gate(std::string address_text, std::string route_prefix, const file_catalogue& catalogue,
           const std::filesystem::path& install_folder, route_table routes)
    : address_text_(std::move(address_text)),
      route_prefix_(std::move(route_prefix)),
      routes_(std::move(routes)) {
  for (const auto& path : catalogue.paths()) {
    if (auto file = installed_file(path, install_folder)) {
      files_.try_emplace(path, std::move(*file));
    }
  }
}

boost::asio::awaitable<response> gate::operator()(const request& req, request_body& body) const {
  // Another Host is answered 404 before any row is looked at.
  const bool own_host = req.host == address_text_;
  const service_route* row = own_host ? find_route(req) : nullptr;
  if (const auto* waits = row ? std::get_if<request_handler>(&row->handler) : nullptr;
      waits && *waits) {
    response answer;
    // A route that throws still answers through the gate, with the headers every answer carries.
    try {
      answer = co_await (*waits)(req, body);
    } catch (const std::exception&) {
      answer = internal_error();
    }
    add_gate_lines(answer);
    co_return answer;
  }
  // Most requests (files, the banner) need no wait: their answer is built in place, not
  // assigned over an empty one.
  response answer = own_host ? answer_at_once(req, row) : not_found();
  add_gate_lines(answer);
  co_return answer;
}

response gate::answer_at_once(const request& req, const service_route* row) const {
  try {
    if (!row) return serve_catalogued(req);
    const auto* at_once = std::get_if<immediate_handler>(&row->handler);
    return at_once && *at_once ? (*at_once)(req) : not_found();
  } catch (const std::exception&) {
    return internal_error();
  }
}

const service_route* gate::find_route(const request& req) const {
  const std::string_view path = req.path;
  if (!path.starts_with(route_prefix_)) return nullptr;
  const std::string_view word = path.substr(route_prefix_.size());
  for (const auto& row : routes_) {
    if (row.word == word && row.method == req.method && conditions_hold(row.conditions, req)) {
      return &row;
    }
  }
  return nullptr;
}

response gate::serve_catalogued(const request& req) const {
  if (req.method != http::verb::get) return not_found();
  if (const auto file = files_.find(req.path); file != files_.end()) {
    return serve_installed_file(req.headers, req.path, file->second);
  }
  return not_found();
}

}  // namespace clipboard_host::server
