// The gate: the server's only handler. Sets the headers every answer carries, checks the Host,
// finds the request's row in the route table by word, method and header conditions, and hands
// the request on; any other GET of a catalogued path serves the file.
#pragma once

#include "clipboard-host/server/catalogue.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_table.hpp"
#include "clipboard-host/server/served_file.hpp"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace clipboard_host::server {

inline constexpr std::string_view health_banner = "Brindova desktop";
inline constexpr std::string_view not_found_text = "404 page not found";

// The handlers of the two routes the gate answers itself: 200 with the health banner (its
// content type left to the server's sniffing), and 204 with no body.
response answer_health(const request& req);
response answer_ping(const request& req);

class gate {
 public:
  gate(std::string address_text, std::string route_prefix, const file_catalogue& catalogue,
       const std::filesystem::path& install_folder, route_table routes);

  boost::asio::awaitable<response> operator()(const request& req, request_body& body) const;

 private:
  // The row that answers `req`, or none. A request that fails a row's method or conditions is
  // not refused there: it goes on to the catalogue and ends, as a rule, in a 404.
  const service_route* find_route(const request& req) const;
  // The answer to a request for this server that needs no wait: the row's immediate handler, a
  // 404 for a row without one, else the catalogue.
  response answer_at_once(const request& req, const service_route* row) const;
  // A GET of a catalogued path serves the file; anything else is not found.
  response serve_catalogued(const request& req) const;

  std::string address_text_;
  std::string route_prefix_;
  // Each catalogue path with its file in the install folder, joined once at the start rather
  // than for every request.
  std::map<std::string, served_file, std::less<>> files_;
  route_table routes_;
};

}  // namespace clipboard_host::server
