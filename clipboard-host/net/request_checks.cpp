/*
 * Checks a request's method and headers, and splits its URL into the parts a client connects with.
 * The two jobs share no state, so a caller needs both calls before it opens a connection. Each
 * stops at the first problem and returns it as an error code.
 */
#include "clipboard-host/net/request_checks.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <charconv>

namespace clipboard_host::net {
namespace {

// Plain range tests keep the locale out of it; a byte from 0x80 up matches nothing and is refused.
bool is_token_char(char c) noexcept {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) noexcept {
  // all_of is true for an empty range, so emptiness needs its own test.
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

}  // namespace

result<request_target> parse_request_target(std::string_view url) {
  const auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return make_error_code(http_call_errc::invalid_request);
  const auto& view = *parsed;

  request_target target;
  const auto scheme = view.scheme_id();
  if (scheme == boost::urls::scheme::https) {
    target.https = true;
  } else if (scheme != boost::urls::scheme::http) {
    return make_error_code(http_call_errc::invalid_request);
  }
  // User information would be sent as credentials by one platform and ignored by the other.
  if (view.has_userinfo() || view.encoded_host().empty()) {
    return make_error_code(http_call_errc::invalid_request);
  }
  target.host = std::string(view.encoded_host());

  const std::string_view port = view.port();
  if (port.empty()) {
    target.port = target.https ? 443 : 80;
  } else {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // 70000 parses but fails the range test; a number too big for unsigned fails through ec.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return make_error_code(http_call_errc::invalid_request);
    }
    target.port = static_cast<std::uint16_t>(value);
  }

  const std::string_view path = view.encoded_path();
  target.path_and_query.push_back('/');
  if (!path.empty()) target.path_and_query.assign(path.begin(), path.end());
  if (view.has_query()) {
    target.path_and_query += '?';
    target.path_and_query += std::string_view(view.encoded_query());
  }
  return target;
}

bool header_value_allowed(std::string_view value) noexcept {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, UTF-8 bytes would be negative and count as below 0x20 without this
    // cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

result<void> check_request(const outgoing_request& request) {
  if (!is_token(request.method)) return make_error_code(http_call_errc::invalid_request);
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return make_error_code(http_call_errc::invalid_request);
    if (!header_value_allowed(value)) return make_error_code(http_call_errc::header_value_refused);
  }
  return {};
}

}  // namespace clipboard_host::net
