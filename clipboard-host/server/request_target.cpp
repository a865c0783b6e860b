#include "clipboard-host/server/request_target.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace clipboard_host::server {

result<request_target> parse_request_target(std::string_view target) {
  if (target.starts_with('/')) {
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return url.error();
    return request_target{url->path(), std::nullopt};
  }
  auto url = boost::urls::parse_absolute_uri(target);
  if (!url) return url.error();
  std::string path = url->path();
  if (path.empty()) path = "/";
  return request_target{std::move(path), std::string(url->encoded_host_and_port())};
}

}  // namespace clipboard_host::server
