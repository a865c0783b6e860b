/*
 * Splits a message into a flat list of fields, and appends single fields to a string in the same
 * encoding. Reading eats a view from the front, and one malformed field discards the whole list.
 * Nested messages come back as bytes for another read. The fields point into the caller's buffer,
 * which must outlive them.
 */
#include "clipboard-host/recognition/protobuf_fields.hpp"

namespace clipboard_host::recognition::protobuf {
namespace {

// Seven bits come per byte, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. A failed read
// has already consumed bytes from `in`, so callers give up.
bool read_varint(std::string_view& in, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.empty()) return false;
    const auto byte = static_cast<std::uint8_t>(in.front());
    in.remove_prefix(1);
    value |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80u) == 0) return true;
  }
  return false;
}

bool read_fixed(std::string_view& in, int size, std::uint64_t& bits) {
  if (in.size() < static_cast<std::size_t>(size)) return false;
  bits = 0;
  for (int i = 0; i < size; ++i) {
    bits |= std::uint64_t{static_cast<std::uint8_t>(in[static_cast<std::size_t>(i)])} << (8 * i);
  }
  in.remove_prefix(static_cast<std::size_t>(size));
  return true;
}

}  // namespace

std::optional<std::vector<field>> read_fields(std::string_view message) {
  std::vector<field> fields;
  while (!message.empty()) {
    const auto start = message;
    std::uint64_t key = 0;
    if (!read_varint(message, key) || (key >> 3) == 0 || (key >> 3) > 0x1fffffff) return {};
    field f;
    f.number = static_cast<std::uint32_t>(key >> 3);
    switch (key & 7) {
      case 0:
        f.type = wire_type::varint;
        if (!read_varint(message, f.value)) return {};
        break;
      case 1:
        f.type = wire_type::fixed64;
        if (!read_fixed(message, 8, f.value)) return {};
        break;
      case 2: {
        f.type = wire_type::bytes;
        std::uint64_t size = 0;
        // Compared in 64 bits before the casts, so a huge length is never narrowed into one that
        // fits.
        if (!read_varint(message, size) || size > message.size()) return {};
        f.bytes = message.substr(0, static_cast<std::size_t>(size));
        message.remove_prefix(static_cast<std::size_t>(size));
        break;
      }
      case 5:
        f.type = wire_type::fixed32;
        if (!read_fixed(message, 4, f.value)) return {};
        break;
      default:
        return {};
    }
    // The field is what the view lost since `start`: 10 bytes before and 7 left give the first 3.
    f.whole = start.substr(0, start.size() - message.size());
    fields.push_back(f);
  }
  return fields;
}

std::optional<std::vector<std::uint64_t>> read_packed_varints(std::string_view bytes) {
  std::vector<std::uint64_t> values;
  while (!bytes.empty()) {
    std::uint64_t value = 0;
    if (!read_varint(bytes, value)) return {};
    values.push_back(value);
  }
  return values;
}

void write_varint(std::string& out, std::uint64_t value) {
  // Zero skips the loop and still gets its one byte.
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void write_varint_field(std::string& out, std::uint32_t number, std::uint64_t value) {
  write_varint(out, std::uint64_t{number} << 3);
  write_varint(out, value);
}

void write_fixed32_field(std::string& out, std::uint32_t number, std::uint32_t bits) {
  write_varint(out, (std::uint64_t{number} << 3) | 5);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

// The length precedes the contents, so a nested message must be complete in its own string first.
void write_bytes_field(std::string& out, std::uint32_t number, std::string_view bytes) {
  write_varint(out, (std::uint64_t{number} << 3) | 2);
  write_varint(out, bytes.size());
  out.append(bytes);
}

}  // namespace clipboard_host::recognition::protobuf
