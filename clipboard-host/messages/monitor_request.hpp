// The monitor request that both message routes take: since when (and, optionally, until when),
// and which conversations the page watches. Each route checks it by its own rules.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clipboard_host::messages {

// Both routes read at most this much of the body.
inline constexpr std::size_t monitor_request_limit = 65'536;
inline constexpr std::size_t max_monitors = 100;

struct monitor {
  std::string Name;
  std::string Kind;
};

struct monitor_request {
  // Milliseconds since the Unix epoch; only messages created at or after it are wanted.
  std::int64_t Since = 0;
  // When given, only messages created before it are wanted: an exclusive upper bound, so that a
  // backlog can be read in windows that each fit one batch. Absent (or null), no bound.
  std::optional<std::int64_t> Until;
  std::vector<monitor> Monitors;
};

// Decodes the body's first value with the usual key rules (case-insensitive keys, strict types).
// Errors: core's decoding errors.
result<monitor_request> decode_monitor_request(const boost::json::value& body);

}  // namespace clipboard_host::messages
