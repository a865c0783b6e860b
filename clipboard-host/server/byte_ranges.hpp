// The "Range" header of a front-end file request, resolved against the file's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace clipboard_host::server {

struct byte_range {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  friend bool operator==(const byte_range&, const byte_range&) = default;
};

// Parses "bytes=" and its comma-separated ranges ("a-b", "a-", "-n") for a file of `size` bytes,
// in the order given. Returns nothing on a syntax error (another unit, a range without '-', a
// non-digit, a > b, no range at all). Ranges that select no byte of the file (a start at or beyond
// its end, a zero-length suffix) are dropped, so an empty list means none is satisfiable. Ends
// beyond the file are clamped to it.
std::optional<std::vector<byte_range>> parse_byte_ranges(std::string_view header,
                                                         std::uint64_t size);

}  // namespace clipboard_host::server
