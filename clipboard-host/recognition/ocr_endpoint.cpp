/*
 * Accepts a base address only when its scheme, host and path all fit a fixed list, then builds the
 * endpoint from the listed prefix and suffix instead of passing the input through. The host
 * selects the prefix, and the path must agree with it. Each refusal returns empty text.
 */
#include "clipboard-host/recognition/ocr_endpoint.hpp"

#include <boost/regex.hpp>
#include <boost/url/parse.hpp>

#include <array>
#include <cctype>

namespace clipboard_host::recognition {
namespace {

constexpr std::string_view compatible_mode_prefix = "/compatible-mode/v1";
constexpr std::string_view completions_suffix = "/chat/completions";

struct allowed_host {
  std::string_view host;
  std::string_view prefix;
};

// Tested in this order; hosts compare byte for byte, so upper-case spellings are refused.
constexpr std::array<allowed_host, 3> exact_hosts{{
    {"dashscope.aliyuncs.com", compatible_mode_prefix},
    {"ark.cn-beijing.volces.com", "/api/v3"},
    {"dashscope-intl.aliyuncs.com", compatible_mode_prefix},
}};

// DashScope workspace endpoints. Compiled once at start-up; matched against the whole host.
const boost::regex workspace_host_pattern(R"(ws-[a-z0-9-]+\.cn-[a-z0-9-]+\.maas\.aliyuncs\.com)");

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      // std::tolower is undefined for negative values, which a plain char can hold.
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view prefix_for_host(std::string_view host) {
  for (const auto& entry : exact_hosts) {
    if (host == entry.host) return entry.prefix;
  }
  if (boost::regex_match(host.begin(), host.end(), workspace_host_pattern)) {
    return compatible_mode_prefix;
  }
  // Empty means an unknown host; this works as a signal because no listed prefix is empty.
  return {};
}

}  // namespace

std::string ocrEndpoint(std::string_view base) {
  // The parsed URL, and the host and path taken from it, are views into `base`, which must stay
  // alive until the endpoint is built.
  const auto url = boost::urls::parse_uri(base);
  if (!url) return {};
  if (!equals_ignoring_ascii_case(url->scheme(), "https")) return {};
  // Even an empty user part, query or port is refused; a bare '#' is harmless.
  if (url->has_userinfo() || url->has_query() || !url->encoded_fragment().empty()) return {};
  if (!url->port().empty()) return {};

  const std::string_view host = url->encoded_host_address();
  const std::string_view prefix = prefix_for_host(host);
  if (prefix.empty()) return {};

  std::string_view path = url->encoded_path();
  // Drops one slash only: "/api/v3/" becomes "/api/v3" and passes, while "/api/v3//" keeps a slash
  // and is refused.
  if (path.ends_with('/')) path.remove_suffix(1);
  // The page may send the bare prefix or the full completions path. The comparison uses the
  // encoded path, so a percent-encoded spelling of either does not match.
  if (path != prefix &&
      !(path.starts_with(prefix) && path.substr(prefix.size()) == completions_suffix)) {
    return {};
  }

  std::string endpoint = "https://";
  endpoint.append(host).append(prefix).append(completions_suffix);
  return endpoint;
}

}  // namespace clipboard_host::recognition
