#include "clipboard-host/core/json_surrogate_repair.hpp"

#include <algorithm>

namespace clipboard_host::core {
namespace {

constexpr std::string_view replacement_escape = "\\uFFFD";
constexpr std::size_t escape_length = 6;

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void json_surrogate_repair::repair(std::string_view chunk, std::string& out) {
  out.reserve(out.size() + chunk.size());
  std::size_t pos = 0;
  while (pos < chunk.size()) {
    // Runs that pass unchanged, the bulk of any body (an image in a data URL is megabytes of
    // them), are copied whole: outside strings up to the next quote, and inside a string with
    // no surrogate waiting for its pair up to the next quote or backslash.
    if (state_ == state::outside || (state_ == state::in_string && !high_pending_)) {
      const bool outside = state_ == state::outside;
      const auto stop =
          std::find_if(chunk.begin() + static_cast<std::ptrdiff_t>(pos), chunk.end(),
                       [outside](char c) { return c == '"' || (!outside && c == '\\'); });
      const auto end = static_cast<std::size_t>(stop - chunk.begin());
      out.append(chunk.data() + pos, end - pos);
      pos = end;
      if (pos == chunk.size()) break;
    }
    step(chunk[pos++], out);
  }
}

void json_surrogate_repair::flush(std::string& out) {
  out += held_;
  held_.clear();
  high_pending_ = false;
}

void json_surrogate_repair::release_high(std::string& out) {
  if (!high_pending_) return;
  out += replacement_escape;
  held_.erase(0, escape_length);
  high_pending_ = false;
}

void json_surrogate_repair::step(char c, std::string& out) {
  switch (state_) {
    case state::outside:
      out += c;
      if (c == '"') state_ = state::in_string;
      return;
    case state::in_string:
      if (c == '\\') {
        held_ += c;
        state_ = state::escape;
        return;
      }
      // A high surrogate followed by anything but an escape is unpaired.
      release_high(out);
      out += c;
      if (c == '"') state_ = state::outside;
      return;
    case state::escape:
      held_ += c;
      if (c == 'u') {
        hex_value_ = 0;
        hex_digits_ = 0;
        state_ = state::hex;
        return;
      }
      // A short escape such as \n after a high surrogate leaves that surrogate unpaired.
      release_high(out);
      out += held_;
      held_.clear();
      state_ = state::in_string;
      return;
    case state::hex: {
      const int digit = hex_digit(c);
      if (digit < 0) {
        // Malformed escape: pass everything on and let the parser report it.
        flush(out);
        state_ = state::in_string;
        step(c, out);
        return;
      }
      held_ += c;
      hex_value_ = hex_value_ * 16 + static_cast<unsigned>(digit);
      if (++hex_digits_ == 4) {
        state_ = state::in_string;
        finish_escape(out);
      }
      return;
    }
  }
}

void json_surrogate_repair::finish_escape(std::string& out) {
  const bool is_high = hex_value_ >= 0xD800 && hex_value_ <= 0xDBFF;
  const bool is_low = hex_value_ >= 0xDC00 && hex_value_ <= 0xDFFF;
  if (high_pending_ && is_low) {
    flush(out);
    return;
  }
  release_high(out);
  if (is_high) {
    high_pending_ = true;
    return;
  }
  if (is_low) {
    out += replacement_escape;
    held_.clear();
    return;
  }
  flush(out);
}

}  // namespace clipboard_host::core
