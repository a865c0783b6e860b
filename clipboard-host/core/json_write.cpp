#include "clipboard-host/core/json_write.hpp"

#include "clipboard-host/core/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace clipboard_host::core {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, char32_t code_unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(code_unit >> shift) & 0xF];
}

template <class Number>
void append_number(std::string& out, Number number) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  if (ec == std::errc()) out.append(buffer, end);
}

// Printable ASCII that a JSON string carries as it is.
constexpr std::array<bool, 128> plain_ascii = [] {
  std::array<bool, 128> table{};
  for (int c = 0x20; c < 0x7f; ++c) table[c] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) table[static_cast<unsigned char>(c)] = false;
  table[0x7f] = true;
  return table;
}();

void append_ascii_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      // '<', '>' and '&' keep the text inert when a page embeds it in HTML; the rest are
      // control characters.
      append_unicode_escape(out, byte);
  }
}

// True when all eight bytes are plain ASCII: none below 0x20 or above 0x7f, and none of
// '"', '\\', '<', '>', '&'. Each test is exact as a yes or no for bytes below 0x80.
bool all_plain(std::uint64_t word) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const auto has_byte = [](std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (ones * c);
    return ((x - ones) & ~x & highs) != 0;
  };
  if ((word & highs) != 0) return false;
  if (((word - ones * 0x20) & ~word & highs) != 0) return false;
  return !has_byte(word, '"') && !has_byte(word, '\\') && !has_byte(word, '<') &&
         !has_byte(word, '>') && !has_byte(word, '&');
}

// The escaped text between the quotes.
void append_json_string_text(std::string& out, std::string_view text) {
  // Bytes that go out unchanged are copied in runs: large texts (an image as a data URL) are
  // almost all plain, and are tested eight bytes at a time.
  std::size_t run_start = 0;
  const auto flush_run = [&](std::size_t end) {
    out.append(text.data() + run_start, end - run_start);
  };
  // Where a word that was not all plain ends: until there bytes are looked at one by one.
  std::size_t bytewise_until = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (pos >= bytewise_until && text.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, sizeof word);
      if (all_plain(word)) {
        pos += 8;
        continue;
      }
      // Text beyond ASCII (CJK) tends to go on: test words again only after a while.
      bytewise_until = pos + ((word & 0x8080808080808080ULL) != 0 ? 64 : 8);
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!plain_ascii[byte]) {
        flush_run(pos);
        append_ascii_escape(out, byte);
        run_start = pos + 1;
      }
      ++pos;
      continue;
    }
    const utf8_unit unit = decode_utf8_unit(text, pos);
    if (unit.valid && unit.code_point != 0x2028 && unit.code_point != 0x2029) {
      pos += unit.length;
      continue;
    }
    flush_run(pos);
    if (unit.valid) {
      // Line and paragraph separators end a line in JavaScript source.
      append_unicode_escape(out, unit.code_point);
    } else {
      append_utf8(out, replacement_character);
    }
    pos += unit.length;
    run_start = pos;
  }
  flush_run(text.size());
}

bool is_continuation(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length that a lead byte announces; 1 for ASCII and for bytes that cannot start a
// sequence.
std::size_t announced_length(char byte) noexcept {
  const auto lead = static_cast<unsigned char>(byte);
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The length of an unfinished UTF-8 sequence at the end of `text`: a lead byte that announces
// more bytes than follow it, followed only by continuation bytes. Anything else decodes the
// same whether or not more text follows.
std::size_t unfinished_sequence_length(std::string_view text) noexcept {
  const std::size_t back = std::min<std::size_t>(text.size(), 3);
  for (std::size_t i = 1; i <= back; ++i) {
    const char byte = text[text.size() - i];
    if (is_continuation(byte)) continue;
    return announced_length(byte) > i ? i : 0;
  }
  return 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  append_json_string_text(out, text);
  out += '"';
}

json_string_stream::json_string_stream(std::string& out) : out_(out) { out_ += '"'; }

void json_string_stream::append(std::string_view piece) {
  if (!held_.empty()) {
    // Continuation bytes at the start of this piece finish the held sequence or show where it
    // breaks off, exactly where a decoder of the whole text would end it.
    const std::size_t announced = announced_length(held_[0]);
    std::size_t take = 0;
    while (take < piece.size() && held_.size() + take < announced && is_continuation(piece[take])) {
      ++take;
    }
    held_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (piece.empty() && held_.size() < announced) return;
    append_json_string_text(out_, held_);
    held_.clear();
  }
  const std::size_t unfinished = unfinished_sequence_length(piece);
  append_json_string_text(out_, piece.substr(0, piece.size() - unfinished));
  held_.assign(piece.substr(piece.size() - unfinished));
}

void json_string_stream::finish() {
  append_json_string_text(out_, held_);
  held_.clear();
  out_ += '"';
}

void append_json(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      return;
    case boost::json::kind::bool_:
      out += *value.if_bool() ? "true" : "false";
      return;
    case boost::json::kind::int64:
      append_number(out, *value.if_int64());
      return;
    case boost::json::kind::uint64:
      append_number(out, *value.if_uint64());
      return;
    case boost::json::kind::double_: {
      const double number = *value.if_double();
      if (std::isfinite(number)) {
        append_number(out, number);
      } else {
        out += "null";
      }
      return;
    }
    case boost::json::kind::string: {
      const auto& text = *value.if_string();
      append_json_string(out, std::string_view(text.data(), text.size()));
      return;
    }
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : *value.if_array()) {
        if (!first) out += ',';
        first = false;
        append_json(out, item);
      }
      out += ']';
      return;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : *value.if_object()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, std::string_view(member.key().data(), member.key().size()));
        out += ':';
        append_json(out, member.value());
      }
      out += '}';
      return;
    }
  }
}

std::string write_json(const boost::json::value& value) {
  std::string out;
  append_json(out, value);
  return out;
}

std::string write_json_answer(const boost::json::value& value) {
  std::string out = write_json(value);
  out += '\n';
  return out;
}

void json_writer::separate() {
  if (need_comma_) out_ += ',';
}

json_writer& json_writer::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

json_writer& json_writer::end_object() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}

json_writer& json_writer::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

json_writer& json_writer::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

json_writer& json_writer::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_ += ':';
  need_comma_ = false;
  return *this;
}

json_writer& json_writer::string(std::string_view text) {
  separate();
  append_json_string(out_, text);
  need_comma_ = true;
  return *this;
}

json_writer& json_writer::integer(std::int64_t number) {
  separate();
  append_number(out_, number);
  need_comma_ = true;
  return *this;
}

json_writer& json_writer::boolean(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  need_comma_ = true;
  return *this;
}

json_writer& json_writer::null() {
  separate();
  out_ += "null";
  need_comma_ = true;
  return *this;
}

json_writer& json_writer::value(const boost::json::value& value) {
  separate();
  append_json(out_, value);
  need_comma_ = true;
  return *this;
}

std::string json_writer::take_answer() {
  std::string answer = std::move(out_);
  answer += '\n';
  out_.clear();
  need_comma_ = false;
  return answer;
}

}  // namespace clipboard_host::core
