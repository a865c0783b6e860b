#include "clipboard-host/net/winhttp_proxy.hpp"

#include "tests/support/result_matchers.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace clipboard_host::net {

// Found by argument lookup, so gtest prints results of this type.
void PrintTo(const result<winhttp_proxy_config>& config, std::ostream* out) {
  *out << (config ? config->server : config.error().message());
}

namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOk;

proxy_settings settings(std::string proxy, std::string no_proxy = {}) {
  proxy_settings result;
  result.proxy = std::move(proxy);
  result.no_proxy = std::move(no_proxy);
  return result;
}

TEST(WinhttpProxy, ConvertsProxyUrlAndBypassList) {
  const auto config =
      winhttp_proxy_from(settings("http://alice:s%40cret@proxy.corp:3128", "example.com"));
  ASSERT_THAT(config, IsOk());
  EXPECT_EQ(config->server, "proxy.corp:3128");
  EXPECT_EQ(config->username, "alice");
  EXPECT_EQ(config->password, "s@cret");
  EXPECT_EQ(config->bypass, "example.com;*.example.com");

  const auto default_port = winhttp_proxy_from(settings("http://proxy.corp"));
  ASSERT_THAT(default_port, IsOk());
  EXPECT_EQ(default_port->server, "proxy.corp:80");

  const auto direct = winhttp_proxy_from(settings("", "example.com"));
  ASSERT_THAT(direct, IsOk());
  EXPECT_EQ(direct->server, "");
  EXPECT_EQ(direct->bypass, "");
}

TEST(WinhttpProxy, RefusesProxiesWinhttpCannotUse) {
  for (const char* proxy :
       {"socks5://proxy.corp:1080", "https://proxy.corp", "not a url", "http://"}) {
    SCOPED_TRACE(proxy);
    EXPECT_THAT(winhttp_proxy_from(settings(proxy)), HasError(http_call_errc::proxy_unusable));
  }
}

TEST(WinhttpProxy, BypassListFollowsNoProxyRules) {
  struct row {
    const char* no_proxy;
    const char* bypass;
  };
  const row rows[] = {
      {"", ""},
      {"*", "*"},
      {".example.com", "*.example.com"},
      {"a.example, b.example", "a.example;*.a.example;b.example;*.b.example"},
      {"10.0.0.0/8,127.0.0.1", "127.0.0.1"},
      {"[::1] localhost:8080", "[::1];localhost:8080"},
      {",,", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.no_proxy);
    EXPECT_EQ(winhttp_bypass_list(r.no_proxy), r.bypass);
  }
}

}  // namespace
}  // namespace clipboard_host::net
