/*
 * Checks how parse_byte_ranges turns a Range header and a file size into pairs of offset and
 * length. A well-formed header must give a list, which is empty when no range overlaps the file,
 * while a malformed one must give nullopt.
 */
#include "clipboard-host/server/byte_ranges.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace clipboard_host::server {
namespace {

using ranges = std::vector<byte_range>;

TEST(ByteRanges, ResolvesSpecsAgainstTheFileSize) {
  const struct {
    const char* header;
    std::uint64_t size;
    ranges expected;
  } cases[] = {
      {"bytes=0-4", 10, {{0, 5}}},
      {"bytes=5-", 10, {{5, 5}}},
      {"bytes=9-9", 10, {{9, 1}}},
      {"bytes=-3", 10, {{7, 3}}},
      // Ends and suffixes beyond the file are clamped to it.
      {"bytes=8-100", 10, {{8, 2}}},
      {"bytes=-20", 10, {{0, 10}}},
      {"bytes=0-99999999999999999999999", 10, {{0, 10}}},
      {"bytes=-99999999999999999999999", 10, {{0, 10}}},
      // Several ranges keep their order; white space and empty list members are allowed.
      {"bytes=6-7,0-1", 10, {{6, 2}, {0, 2}}},
      {"bytes= 1 - 2 , ,3-4,", 10, {{1, 2}, {3, 2}}},
      {"BYTES=1-2", 10, {{1, 2}}},
      // Ranges that select nothing are dropped.
      {"bytes=10-", 10, {}},
      {"bytes=10-20,-0", 10, {}},
      {"bytes=99999999999999999999999-", 10, {}},
      {"bytes=30-40,0-1", 10, {{0, 2}}},
      {"bytes=0-", 0, {}},
      {"bytes=-5", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // The expected list is wrapped in an optional so that an empty list stays distinct from
    // nullopt: "bytes=10-" on ten bytes must parse and select nothing.
    EXPECT_EQ(parse_byte_ranges(c.header, c.size), std::optional<ranges>(c.expected));
  }
}

TEST(ByteRanges, RejectsMalformedHeaders) {
  // One bad member spoils the whole header, even after a valid one as in "bytes=0-1,a".
  // "bytes=20-abc" starts past the ten bytes, yet it must be refused, not dropped.
  for (const char* header :
       {"0-1", "bytes", "bytes=", "bytes=,", "bytes =0-1", "items=0-1", "bytes=1", "bytes=-",
        "bytes=a-b", "bytes=5-3", "bytes=--1", "bytes=+1-2", "bytes=1-+2", "bytes=1-2x",
        "bytes=0x1-2", "bytes=1-2;", "bytes=0-1,a", "bytes=20-abc"}) {
    SCOPED_TRACE(header);
    EXPECT_EQ(parse_byte_ranges(header, 10), std::nullopt);
  }
}

}  // namespace
}  // namespace clipboard_host::server
