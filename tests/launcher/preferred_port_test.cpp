// The "port.txt" rules.
#include "clipboard-host/launcher/preferred_port.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clipboard_host::launcher {
namespace {

// Ports 1 to 65535 are accepted; 0 and 65536, one step outside, give default_port. White space is
// trimmed at both ends, U+3000 and U+00A0 included, but not tolerated between digits. One plus
// sign and leading zeros pass, while fullwidth digits do not.
TEST(PreferredPort, PortFileContentGivesThePortOrTheDefault) {
  const struct {
    std::string content;
    unsigned short port;
  } cases[] = {
      {"8080", 8080},
      {"  8080  \n", 8080},
      {"\t8080\r\n", 8080},
      {"+8080", 8080},
      {"08080", 8080},
      {"1", 1},
      {"65535", 65535},
      {"\xE3\x80\x80"
       "8080\xC2\xA0",
       8080},
      {"0", default_port},
      {"65536", default_port},
      {"-5", default_port},
      {"abc", default_port},
      {"", default_port},
      {"   ", default_port},
      {"+-5", default_port},
      {"++5", default_port},
      {"80 80", default_port},
      {"8080x", default_port},
      {"0x50", default_port},
      {"8080.0", default_port},
      {"99999999999999999999", default_port},
      {"\xEF\xBC\x98\xEF\xBC\x90", default_port},
  };
  for (const auto& c : cases) {
    // The quotes make leading or trailing blanks, and empty content, visible in a failure message.
    SCOPED_TRACE("\"" + c.content + "\"");
    EXPECT_EQ(parse_port_file(c.content), c.port);
  }
}

}  // namespace
}  // namespace clipboard_host::launcher
