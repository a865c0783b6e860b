#include "clipboard-host/server/gate.hpp"

#include <exception>

#include "clipboard-host/server/file_serving.hpp"

namespace clipboard_host::server {
namespace {

response not_found() { return error_answer(http::status::not_found, not_found_text); }

bool origin_matches(const request& req) {
  return req.has_header("Origin") && req.header("Origin") == "http://" + req.host;
}

bool same_origin_fetch(const request& req) { return req.header("Sec-Fetch-Site") == "same-origin"; }

boost::asio::awaitable<response> call_or_not_found(const request_handler& handler, request& req) {
  if (!handler) co_return not_found();
  co_return co_await handler(req);
}

}  // namespace

gate::gate(std::string address_text, std::string route_prefix, file_catalogue catalogue,
           std::filesystem::path install_folder, service_routes routes)
    : address_text_(std::move(address_text)),
      route_prefix_(std::move(route_prefix)),
      catalogue_(std::move(catalogue)),
      install_folder_(std::move(install_folder)),
      routes_(std::move(routes)) {}

boost::asio::awaitable<response> gate::operator()(request& req) const {
  response answer;
  // A route that throws still answers through the gate, with the headers every answer carries.
  try {
    answer = co_await route(req);
  } catch (const std::exception&) {
    answer = internal_error();
  }
  answer.headers.set("X-Content-Type-Options", "nosniff");
  if (answer.omit_cache_control) {
    answer.headers.erase(http::field::cache_control);
  } else {
    answer.headers.set(http::field::cache_control, "no-store");
  }
  co_return answer;
}

boost::asio::awaitable<response> gate::route(request& req) const {
  if (req.host != address_text_) co_return not_found();

  const std::string_view path = req.path;
  const auto service = [&](std::string_view word) {
    return path.size() == route_prefix_.size() + word.size() && path.starts_with(route_prefix_) &&
           path.ends_with(word);
  };
  const bool post = req.method == http::verb::post;

  if (post && origin_matches(req) && same_origin_fetch(req)) {
    if (service("local-friend-feed"))
      co_return co_await call_or_not_found(routes_.local_friend_feed, req);
    if (service("wechat-notifications")) {
      co_return co_await call_or_not_found(routes_.wechat_notifications, req);
    }
  }
  if (post && origin_matches(req) && service("ocr")) {
    co_return co_await call_or_not_found(routes_.ocr, req);
  }
  if (post && origin_matches(req) && service("ocr-local")) {
    co_return co_await call_or_not_found(routes_.ocr_local, req);
  }
  if (req.method != http::verb::get) co_return not_found();

  if (service("health")) {
    response answer;
    answer.body = health_banner;
    co_return answer;
  }
  if (same_origin_fetch(req)) {
    if (service("ping")) {
      response answer;
      answer.status = http::status::no_content;
      co_return answer;
    }
    if (service("text")) co_return co_await call_or_not_found(routes_.clipboard_text, req);
  }
  if (catalogue_.contains(path)) co_return serve_file(*req.headers, path, install_folder_);
  co_return not_found();
}

}  // namespace clipboard_host::server
