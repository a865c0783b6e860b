// The health probe of a recorded session, against a stand-in server's answers.
#include "clipboard-host/launcher/session.hpp"

#include "tests/support/standin_process.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

namespace clipboard_host::launcher {
namespace {

using clipboard_host::testing::standin_directory;
using clipboard_host::testing::standin_process;

TEST(SessionHealth, OnlyTheExactBannerWithStatus200IsHealthy) {
  const struct {
    std::string name;
    boost::json::object answer;
    bool healthy;
  } cases[] = {
      {"banner", {{"status", 200}, {"body", "Brindova desktop"}}, true},
      {"banner and one more byte", {{"status", 200}, {"body", "Brindova desktop!"}}, false},
      {"banner cut by one byte", {{"status", 200}, {"body", "Brindova deskto"}}, false},
      {"banner over 100 bytes",
       {{"status", 200}, {"body", "Brindova desktop"}, {"repeat", 20}},
       false},
      {"other status", {{"status", 203}, {"body", "Brindova desktop"}}, false},
      {"redirect to the banner",
       {{"mode", "redirect"}, {"location", "/banner"}, {"body", "Brindova desktop"}},
       false},
      {"body cut short",
       {{"status", 200}, {"body", "Brindova desktop"}, {"mode", "cut_body"}},
       false},
      {"reset", {{"mode", "reset"}}, false},
  };
  boost::json::object routes;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    routes["/case" + std::to_string(i) + "/health"] = cases[i].answer;
  }
  // The redirect row points here. The target gives the right status and banner, so a probe that
  // followed redirects would wrongly report that row as healthy.
  routes["/banner"] = boost::json::object{{"status", 200}, {"body", "Brindova desktop"}};
  auto standin = standin_process::start(
      standin_directory() / "http_standin.py",
      {"--scenario", boost::json::serialize(boost::json::object{{"routes", routes}})});
  ASSERT_TRUE(standin) << standin.error().message();

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The folder is empty and the token short because healthy() judges the server's answer alone;
    // folder and token length are checked by can_reuse.
    const session record{"", standin->port(), "case" + std::to_string(i)};
    EXPECT_EQ(record.healthy(), cases[i].healthy);
  }
}

TEST(SessionHealth, NoServerIsNotHealthy) {
  std::uint16_t port = 0;
  {
    auto standin = standin_process::start(standin_directory() / "http_standin.py", {});
    ASSERT_TRUE(standin);
    port = standin->port();
  }
  EXPECT_FALSE((session{"", port, "0123456789abcdef0123456789abcdef"}.healthy()));
}

// Each refused call breaks one condition: the folder's letter case, a port of 0 or 65536, or a
// token of 31 characters instead of 32.
TEST(SessionHealth, ReuseTestChecksFolderPortAndTokenFirst) {
  // No server listens on these ports: only the first three checks can answer, never the probe.
  const std::string token(32, 'a');
  EXPECT_FALSE(can_reuse({"/opt/app", 1, token}, "/opt/App"));
  EXPECT_FALSE(can_reuse({"/opt/app", 0, token}, "/opt/app"));
  EXPECT_FALSE(can_reuse({"/opt/app", 65536, token}, "/opt/app"));
  EXPECT_FALSE(can_reuse({"/opt/app", 1, token.substr(1)}, "/opt/app"));
  // has_usable_port looks at the port alone, with 1 and 65535 both included. Port must be able to
  // hold values outside that range, such as -1 and 65536, for the check to see them.
  EXPECT_TRUE(has_usable_port({"", 1, ""}));
  EXPECT_TRUE(has_usable_port({"", 65535, ""}));
  EXPECT_FALSE(has_usable_port({"", -1, ""}));
}

}  // namespace
}  // namespace clipboard_host::launcher
