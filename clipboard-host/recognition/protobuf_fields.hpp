// The protocol buffers wire format, as far as reading a model file's messages field by field and
// writing them again needs it: no schema, no reflection, unknown fields kept as their bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::recognition::protobuf {

enum class wire_type : std::uint8_t { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

struct field {
  std::uint32_t number = 0;
  wire_type type = wire_type::varint;
  // A varint's value, or a fixed32's or fixed64's bits.
  std::uint64_t value = 0;
  // A length-delimited field's contents.
  std::string_view bytes;
  // The field as it stands in the message, key included, to be written back unchanged.
  std::string_view whole;
};

// The fields of one message in their order; nothing when the bytes are not a well-formed message
// (a truncated field, an over-long varint, a group or an unknown wire type).
std::optional<std::vector<field>> read_fields(std::string_view message);

// The values of a repeated varint field, packed (one length-delimited field) or not.
std::optional<std::vector<std::uint64_t>> read_packed_varints(std::string_view bytes);

void write_varint(std::string& out, std::uint64_t value);
void write_varint_field(std::string& out, std::uint32_t number, std::uint64_t value);
void write_fixed32_field(std::string& out, std::uint32_t number, std::uint32_t bits);
void write_bytes_field(std::string& out, std::uint32_t number, std::string_view bytes);

}  // namespace clipboard_host::recognition::protobuf
