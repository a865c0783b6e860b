#include "clipboard-host/messages/local_friend_feed_escapes.hpp"

#include <cstddef>

namespace clipboard_host::messages {
namespace {

constexpr std::size_t escape_length = 6;  // \uXXXX

// The value of the four hex digits after "\u" at `pos`, or -1.
long hex_value(std::string_view bytes, std::size_t pos) {
  long value = 0;
  for (std::size_t i = pos + 2; i < pos + escape_length; ++i) {
    const char c = bytes[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high(long v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low(long v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::string_view surrogate_escape_repair::repair(std::string_view chunk) {
  if (held_.empty()) return scan(chunk, false);
  buffer_.assign(held_);
  buffer_.append(chunk);
  held_.clear();
  return scan(buffer_, false);
}

std::string_view surrogate_escape_repair::flush() {
  buffer_.assign(held_);
  held_.clear();
  return scan(buffer_, true);
}

std::string_view surrogate_escape_repair::scan(std::string_view bytes, bool at_end) {
  // Set once a rewrite is needed: from then on `bytes` views buffer_, which may be written.
  char* writable = bytes.data() == buffer_.data() ? buffer_.data() : nullptr;
  const auto rewrite = [&](std::size_t pos) {
    if (writable == nullptr) {
      buffer_.assign(bytes);
      bytes = buffer_;
      writable = buffer_.data();
    }
    writable[pos + 2] = 'F';
    writable[pos + 3] = 'F';
    writable[pos + 4] = 'F';
    writable[pos + 5] = 'D';
  };

  std::size_t pos = 0;
  for (;;) {
    pos = bytes.find('\\', pos);
    if (pos == std::string_view::npos) return bytes;
    const std::size_t left = bytes.size() - pos;
    const auto hold = [&] {
      held_.assign(bytes.substr(pos));
      return bytes.substr(0, pos);
    };
    if (left < 2) return at_end ? bytes : hold();
    if (bytes[pos + 1] != 'u') {
      pos += 2;
      continue;
    }
    if (left < escape_length) return at_end ? bytes : hold();
    const long value = hex_value(bytes, pos);
    if (value < 0) {
      pos += 2;
      continue;
    }
    if (is_high(value)) {
      // Paired only when a low-surrogate escape follows at once.
      if (left < 2 * escape_length && !at_end) return hold();
      const std::size_t next = pos + escape_length;
      if (left >= 2 * escape_length && bytes[next] == '\\' && bytes[next + 1] == 'u' &&
          is_low(hex_value(bytes, next))) {
        pos = next + escape_length;
        continue;
      }
      rewrite(pos);
    } else if (is_low(value)) {
      rewrite(pos);
    }
    pos += escape_length;
  }
}

}  // namespace clipboard_host::messages
