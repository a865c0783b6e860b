#include "clipboard-host/core/json_surrogate_repair.hpp"

#include <cstddef>

namespace clipboard_host::core {
namespace {

constexpr std::size_t escape_length = 6;  // \uXXXX

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `bytes` (at most an escape's length) could still grow into \uXXXX with a value
// from `lowest` to 0xDFFF; `lowest` is 0xD800 for any surrogate, 0xDC00 for a low one. The
// surrogates share their first hex digit, so the first two digits decide.
bool may_become_escape(std::string_view bytes, unsigned lowest) noexcept {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const int digit = hex_digit(c);
    bool fits = false;
    switch (i) {
      case 0:
        fits = c == '\\';
        break;
      case 1:
        fits = c == 'u';
        break;
      case 2:
        fits = digit == 0xD;
        break;
      case 3:
        fits = digit >= static_cast<int>((lowest >> 8) & 0xF);
        break;
      default:
        fits = digit >= 0;
    }
    if (!fits) return false;
  }
  return true;
}

// The value of the complete \uXXXX escape at the start of `bytes`, or -1.
long escape_value(std::string_view bytes) noexcept {
  if (bytes.size() < escape_length || bytes[0] != '\\' || bytes[1] != 'u') return -1;
  long value = 0;
  for (std::size_t i = 2; i < escape_length; ++i) {
    const int digit = hex_digit(bytes[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high(long v) noexcept { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low(long v) noexcept { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::string_view json_surrogate_repair::repair(std::string_view chunk) {
  if (held_.empty()) return scan(chunk, false);
  buffer_.assign(held_);
  buffer_.append(chunk);
  held_.clear();
  return scan(buffer_, false);
}

std::string_view json_surrogate_repair::flush() {
  buffer_.assign(held_);
  held_.clear();
  return scan(buffer_, true);
}

std::string_view json_surrogate_repair::scan(std::string_view bytes, bool at_end) {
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
    const std::string_view rest = bytes.substr(pos);
    // Bytes are held back only while they may still turn out to need a rewrite, so that the
    // parser sees the end of a value as soon as it has arrived.
    const auto hold = [&] {
      held_.assign(rest);
      return bytes.substr(0, pos);
    };
    if (rest.size() < escape_length) {
      if (!at_end && may_become_escape(rest, 0xD800)) return hold();
      pos += 2;
      continue;
    }
    const long value = escape_value(rest);
    if (is_high(value)) {
      // Paired only when a low-surrogate escape follows at once.
      const std::string_view next = rest.substr(escape_length, escape_length);
      if (is_low(escape_value(next))) {
        pos += 2 * escape_length;
        continue;
      }
      if (next.size() < escape_length && !at_end && may_become_escape(next, 0xDC00)) {
        return hold();
      }
      rewrite(pos);
    } else if (is_low(value)) {
      rewrite(pos);
    }
    // A short escape such as \n or \\ is skipped whole; so is \u with its digits.
    pos += value < 0 ? 2 : escape_length;
  }
}

}  // namespace clipboard_host::core
