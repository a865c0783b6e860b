#include "clipboard-host/net/http_client.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::net {
namespace {

// An environment of the given variables, looked up by exact name.
environment_lookup lookup_in(const std::map<std::string, std::string>& environment) {
  return [environment](std::string_view name) -> std::optional<std::string> {
    const auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ProxySettings, ReadsVariablesInTheirOrder) {
  struct row {
    std::map<std::string, std::string> environment;
    std::string proxy;
    std::string no_proxy;
  };
  const row rows[] = {
      {{}, "", ""},
      {{{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}},
       "http://upper:1",
       ""},
      {{{"https_proxy", "http://lower:2"}}, "http://lower:2", ""},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:2"}}, "http://lower:2", ""},
      {{{"HTTPS_PROXY", "proxy.corp:3128"}}, "http://proxy.corp:3128", ""},
      {{{"HTTPS_PROXY", "socks5://proxy.corp:1080"}}, "socks5://proxy.corp:1080", ""},
      {{{"NO_PROXY", "a.example,b.example"}, {"no_proxy", "c.example"}}, "", "a.example,b.example"},
      {{{"no_proxy", "c.example"}}, "", "c.example"},
      {{{"HTTPS_PROXY", "http://用户:密码@代理.example:8080"}},
       "http://用户:密码@代理.example:8080",
       ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.environment));
    const auto settings = proxy_settings_from(lookup_in(r.environment));
    EXPECT_EQ(settings.proxy, r.proxy);
    EXPECT_EQ(settings.no_proxy, r.no_proxy);
  }
}

}  // namespace
}  // namespace clipboard_host::net
