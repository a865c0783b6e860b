#include "clipboard-host/net/http_client.hpp"

#include "tests/support/environment_variables.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <map>
#include <optional>
#include <string>

namespace clipboard_host::net {
namespace {

const char* const proxy_variables[] = {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"};

// Sets the proxy variables for one case and restores what was there before.
class scoped_proxy_environment {
 public:
  explicit scoped_proxy_environment(const std::map<std::string, std::string>& values) {
    for (const char* name : proxy_variables) {
      if (const char* old = std::getenv(name)) saved_[name] = old;
      testing::unset_environment_variable(name);
    }
    for (const auto& [name, value] : values) testing::set_environment_variable(name, value);
  }
  ~scoped_proxy_environment() {
    for (const char* name : proxy_variables) {
      const auto old = saved_.find(name);
      if (old == saved_.end()) {
        testing::unset_environment_variable(name);
      } else {
        testing::set_environment_variable(name, old->second);
      }
    }
  }
  scoped_proxy_environment(const scoped_proxy_environment&) = delete;
  scoped_proxy_environment& operator=(const scoped_proxy_environment&) = delete;

 private:
  std::map<std::string, std::string> saved_;
};

// Windows keeps one variable per name regardless of case, so HTTPS_PROXY and https_proxy
// cannot hold different values there.
bool names_ignore_case() {
  const scoped_proxy_environment environment(
      std::map<std::string, std::string>{{"HTTPS_PROXY", "http://probe:1"}});
  return std::getenv("https_proxy") != nullptr;
}

bool sets_both_cases(const std::map<std::string, std::string>& environment) {
  return (environment.contains("HTTPS_PROXY") && environment.contains("https_proxy")) ||
         (environment.contains("NO_PROXY") && environment.contains("no_proxy"));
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
  };
  const bool one_variable_per_name = names_ignore_case();
  for (const auto& r : rows) {
    if (one_variable_per_name && sets_both_cases(r.environment)) continue;
    SCOPED_TRACE(::testing::PrintToString(r.environment));
    const scoped_proxy_environment environment(r.environment);
    const auto settings = proxy_settings_from_environment();
    EXPECT_EQ(settings.proxy, r.proxy);
    EXPECT_EQ(settings.no_proxy, r.no_proxy);
  }
}

}  // namespace
}  // namespace clipboard_host::net
