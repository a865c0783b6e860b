#include "clipboard-host/messages/notification_script.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace clipboard_host::messages {
namespace {

std::string read_script_file() {
  std::ifstream in(CLIPBOARD_HOST_NOTIFICATION_SCRIPT_FILE, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << CLIPBOARD_HOST_NOTIFICATION_SCRIPT_FILE;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// UTF-16 code units of UTF-8 text: one per sequence, two for the four-byte ones.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

TEST(NotificationScript, EmbeddedBytesEqualTheScriptFile) {
  const std::string file = read_script_file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(notification_script(), std::string_view(file));
}

TEST(NotificationScript, IsUtf8WithoutByteOrderMarkOrNul) {
  const std::string_view script = notification_script();
  EXPECT_FALSE(script.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(script.find('\0'), std::string_view::npos);
}

TEST(NotificationScript, EncodedCommandFitsTheWindowsCommandLine) {
  // CreateProcess takes at most 32,767 characters including the terminating zero; leave room
  // for the PowerShell path under a long SystemRoot and the three switches before the Base64.
  constexpr std::size_t command_line_limit = 32'767;
  constexpr std::size_t room_for_program_and_switches = 512;
  const std::size_t encoded_bytes = 2 * utf16_length(notification_script());
  const std::size_t base64_length = 4 * ((encoded_bytes + 2) / 3);
  EXPECT_LE(base64_length, command_line_limit - room_for_program_and_switches);
}

}  // namespace
}  // namespace clipboard_host::messages
