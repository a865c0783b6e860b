// The recognition calls' proxy as the launcher reads it from the process environment: text
// outside the ANSI code page (a Chinese host name, Chinese credentials) arrives intact.
#include <gtest/gtest.h>

#include "clipboard-host/launcher/service_routes.hpp"
#include "tests/support/environment_variables.hpp"

namespace clipboard_host::launcher {
namespace {

TEST(CloudProxySettings, ReadsTheVariablesAsUnicode) {
  testing::set_environment_variable("HTTPS_PROXY", "http://用户:密码@代理.example:8080");
  testing::set_environment_variable("NO_PROXY", "内网.example");
  const auto settings = cloud_proxy_settings();
  testing::unset_environment_variable("HTTPS_PROXY");
  testing::unset_environment_variable("NO_PROXY");
  EXPECT_EQ(settings.proxy,
            "http://\xE7\x94\xA8\xE6\x88\xB7:\xE5\xAF\x86\xE7\xA0\x81@"
            "\xE4\xBB\xA3\xE7\x90\x86.example:8080");
  EXPECT_EQ(settings.no_proxy, "\xE5\x86\x85\xE7\xBD\x91.example");
}

}  // namespace
}  // namespace clipboard_host::launcher
