/*
 * Translates a proxy URL and a NO_PROXY list into a server, credentials and bypass patterns. An
 * empty proxy setting returns the empty config at once, and the list is converted last, after the
 * URL has been accepted.
 */
#include "clipboard-host/net/winhttp_proxy.hpp"

#include <boost/url/parse.hpp>

namespace clipboard_host::net {
namespace {

// Addresses and host:port entries have no subdomains to cover.
bool is_address_or_port(std::string_view entry) {
  return entry.find_first_not_of("0123456789.") == std::string_view::npos ||
         entry.find_first_of(":[") != std::string_view::npos;
}

void add_pattern(std::string& list, std::string_view pattern) {
  if (!list.empty()) list += ';';
  list += pattern;
}

}  // namespace

std::string winhttp_bypass_list(std::string_view no_proxy) {
  std::string list;
  std::size_t start = 0;
  while (start < no_proxy.size()) {
    std::size_t end = no_proxy.find_first_of(", \t", start);
    if (end == std::string_view::npos) end = no_proxy.size();
    const std::string_view entry = no_proxy.substr(start, end - start);
    // Steps over the separator; after the last entry this passes the end and stops the loop. In
    // "a, b" the comma and space enclose an empty entry, skipped below.
    start = end + 1;
    if (entry.empty() || entry.find('/') != std::string_view::npos) continue;
    if (entry == "*") {
      add_pattern(list, "*");
    } else if (entry.front() == '.') {
      add_pattern(list, "*" + std::string(entry));
    } else {
      add_pattern(list, entry);
      // "corp" yields "corp;*.corp", while ".corp" above yields just "*.corp".
      if (!is_address_or_port(entry)) add_pattern(list, "*." + std::string(entry));
    }
  }
  return list;
}

result<winhttp_proxy_config> winhttp_proxy_from(const proxy_settings& settings) {
  winhttp_proxy_config config;
  if (settings.proxy.empty()) return config;

  const auto parsed = boost::urls::parse_absolute_uri(settings.proxy);
  if (!parsed) return make_error_code(http_call_errc::proxy_unusable);
  const auto& url = *parsed;
  if (url.scheme_id() != boost::urls::scheme::http || url.encoded_host().empty()) {
    return make_error_code(http_call_errc::proxy_unusable);
  }
  config.server = std::string(url.encoded_host());
  config.server += ':';
  config.server += url.has_port() && !url.port().empty() ? std::string(url.port()) : "80";
  if (url.has_userinfo()) {
    config.username = url.user();
    config.password = url.password();
  }
  config.bypass = winhttp_bypass_list(settings.no_proxy);
  return config;
}

}  // namespace clipboard_host::net
