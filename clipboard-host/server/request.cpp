/*
 * Looks up request headers by name, ignoring case as Beast's fields do; an absent header and an
 * empty one differ only in has_header().
 */
#include "clipboard-host/server/request.hpp"

namespace clipboard_host::server {

std::string_view request::header(std::string_view name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string_view{} : std::string_view(it->value());
}

bool request::has_header(std::string_view name) const {
  return headers.find(name) != headers.end();
}

}  // namespace clipboard_host::server
