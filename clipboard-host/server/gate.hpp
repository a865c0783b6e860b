// The gate: the server's only handler. Sets the headers every answer carries, checks the Host,
// recognises the route with its method and header conditions, and hands the request on.
#pragma once

#include "clipboard-host/server/catalogue.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/response.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

namespace clipboard_host::server {

// The service routes' handlers, supplied by the launcher. An empty one answers 404.
struct service_routes {
  request_handler clipboard_text;
  request_handler wechat_notifications;
  request_handler local_friend_feed;
  request_handler ocr;
  request_handler ocr_local;
};

inline constexpr std::string_view health_banner = "Brindova desktop";
inline constexpr std::string_view not_found_text = "404 page not found";

class gate {
 public:
  gate(std::string address_text, std::string route_prefix, file_catalogue catalogue,
       std::filesystem::path install_folder, service_routes routes);

  boost::asio::awaitable<response> operator()(request& req) const;

 private:
  boost::asio::awaitable<response> route(request& req) const;

  std::string address_text_;
  std::string route_prefix_;
  file_catalogue catalogue_;
  std::filesystem::path install_folder_;
  service_routes routes_;
};

}  // namespace clipboard_host::server
