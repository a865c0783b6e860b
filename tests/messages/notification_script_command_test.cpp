// The PowerShell command line of the notification reader: the encoded script and the program
// beneath "SystemRoot".
#include "clipboard-host/messages/notification_script_command.hpp"

#include "clipboard-host/messages/notification_script.hpp"
#include "clipboard-host/platform/powershell_command.hpp"

#include <gtest/gtest.h>

namespace clipboard_host::messages {
namespace {

using platform::encode_powershell_command;
using platform::powershell_arguments;
using platform::powershell_program;

TEST(NotificationScriptCommand, EncodesUtf16LittleEndianInPaddedBase64) {
  const struct {
    std::string_view script;
    std::string_view encoded;
  } cases[] = {
      {"", ""},
      {"A", "QQA="},
      {"AB", "QQBCAA=="},
      {"Ab\n", "QQBiAAoA"},
      {"微信", "rl/hTw=="},
      // A character beyond the Basic Multilingual Plane is a surrogate pair.
      {"\xF0\x9F\x98\x80", "PdgA3g=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(encode_powershell_command(c.script), c.encoded);
  }
}

TEST(NotificationScriptCommand, EncodesTheEmbeddedScriptOnce) {
  const std::string& command = notification_script_command();
  EXPECT_EQ(command, encode_powershell_command(notification_script()));
  EXPECT_EQ(&notification_script_command(), &command);
  EXPECT_EQ(
      powershell_arguments(command),
      (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-EncodedCommand", command}));
}

TEST(NotificationScriptCommand, FindsPowerShellBeneathTheSystemRoot) {
  const auto tail =
      std::filesystem::path("System32") / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  const auto rooted = powershell_program("/system root");
  ASSERT_TRUE(rooted);
  EXPECT_EQ(*rooted, std::filesystem::path("/system root") / tail);
  // Unset or empty: the relative path, resolved against the working directory.
  const auto relative = powershell_program("");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, tail);
  EXPECT_TRUE(relative->is_relative());
}

}  // namespace
}  // namespace clipboard_host::messages
