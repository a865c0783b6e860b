// Decoding JSON values into records: a route declares its record as a table of JSON keys and
// members, and the table applies the house rules for keys, nulls and types.
#pragma once

#include "clipboard-host/core/errc.hpp"
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/core/timestamp.hpp"

#include <boost/json/value.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipboard_host::core {

// Strict: the first value of a wrong type fails the decode. Lenient (the session file): such a
// member leaves its field unchanged and the other members are still decoded.
enum class decode_mode { strict, lenient };

// True when `key` equals the ASCII `field_name` under Unicode simple case folding of the whole
// key: ASCII letters fold, U+017F matches 's' and U+212A matches 'k'; everything else, '-' and
// '_' included, matches only itself.
bool json_key_matches(std::string_view key, std::string_view field_name) noexcept;

// Decoders of single values. A null never reaches them. Errors: errc::wrong_json_type;
// errc::invalid_integer for a number with fraction or exponent or out of range;
// errc::invalid_timestamp for a string that is not RFC 3339.
result<void> decode_json_value(std::string& out, const boost::json::value& value);
result<void> decode_json_value(bool& out, const boost::json::value& value);
result<void> decode_json_value(instant& out, const boost::json::value& value);
// Takes any value as it is, for members whose content a route examines itself.
result<void> decode_json_value(boost::json::value& out, const boost::json::value& value);

template <class T>
concept json_integer = std::integral<T> && !std::same_as<T, bool>;

template <json_integer T>
result<void> decode_json_value(T& out, const boost::json::value& value) {
  if (const auto* i = value.if_int64()) {
    if (!std::in_range<T>(*i)) return errc::invalid_integer;
    out = static_cast<T>(*i);
    return {};
  }
  if (const auto* u = value.if_uint64()) {
    if (!std::in_range<T>(*u)) return errc::invalid_integer;
    out = static_cast<T>(*u);
    return {};
  }
  // A double comes from a fraction, an exponent or digits beyond 64 bits.
  if (value.is_double()) return errc::invalid_integer;
  return errc::wrong_json_type;
}

template <class Record>
class json_record;

namespace detail {

template <class T>
struct is_json_list : std::false_type {};
template <class T, class A>
struct is_json_list<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_json_optional : std::false_type {};
template <class T>
struct is_json_optional<std::optional<T>> : std::true_type {};

struct scalar_decoder {
  template <class T>
  result<void> operator()(T& out, const boost::json::value& value, decode_mode) const {
    return decode_json_value(out, value);
  }
};

// Decodes into `out`, which holds its zero value: lists and optionals are unwrapped here and
// what remains goes to `leaf` (a scalar decoder or a nested record's table).
template <class T, class Leaf>
result<void> decode_member(T& out, const boost::json::value& value, decode_mode mode,
                           const Leaf& leaf) {
  if (value.is_null()) return {};
  if constexpr (is_json_list<T>::value) {
    const auto* array = value.if_array();
    if (array == nullptr) return errc::wrong_json_type;
    out.resize(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (auto decoded = decode_member(out[i], (*array)[i], mode, leaf); !decoded) return decoded;
    }
    return {};
  } else if constexpr (is_json_optional<T>::value) {
    return decode_member(out.emplace(), value, mode, leaf);
  } else {
    return leaf(out, value, mode);
  }
}

}  // namespace detail

// A record's JSON keys, each bound to a member. Members may be text, integers, booleans,
// instants, boost::json::value, nested records (given their own table), and std::vector or
// std::optional of those. An optional stays empty when its key is missing or null.
//
//   const json_record<monitor> monitor_json{
//       {"name", &monitor::Name},
//       {"kind", &monitor::Kind},
//   };
//   const json_record<monitor_request> request_json{
//       {"since", &monitor_request::Since},
//       {"monitors", &monitor_request::Monitors, monitor_json},
//   };
template <class Record>
class json_record {
 public:
  struct field {
    // `name` is ASCII and must outlive the table (a string literal).
    template <class T>
    field(std::string_view name, T Record::*member)
        : name(name), decode(make_decoder(member, detail::scalar_decoder{})) {}

    template <class T, class Nested>
    field(std::string_view name, T Record::*member, const json_record<Nested>& nested)
        : name(name), decode(make_decoder(member, nested)) {}

    std::string_view name;
    std::function<result<void>(Record&, const boost::json::value&, decode_mode)> decode;
  };

  json_record(std::initializer_list<field> fields) : fields_(fields) {}

  // Decodes an object into `out`, member by member in input order, so the last of several
  // keys for one field wins. Unknown keys are ignored; a missing key or a null leaves the
  // field as it is. Errors: errc::wrong_json_type when `value` is not an object (in both
  // modes), otherwise in strict mode the first member's error.
  result<void> decode_into(Record& out, const boost::json::value& value, decode_mode mode) const {
    const auto* object = value.if_object();
    if (object == nullptr) return errc::wrong_json_type;
    for (const auto& member : *object) {
      if (auto decoded = decode_member_into(out, member.key(), member.value(), mode); !decoded) {
        return decoded;
      }
    }
    return {};
  }

  // The same for members listed apart, repeated keys included, each in its turn.
  result<void> decode_into(Record& out, const json_members& members, decode_mode mode) const {
    for (const auto& [key, value] : members) {
      if (auto decoded = decode_member_into(out, key, value, mode); !decoded) return decoded;
    }
    return {};
  }

  // Lets a table serve as the leaf decoder of an enclosing record.
  result<void> operator()(Record& out, const boost::json::value& value, decode_mode mode) const {
    return decode_into(out, value, mode);
  }

 private:
  template <class T, class Leaf>
  static auto make_decoder(T Record::*member, Leaf leaf) {
    return [member, leaf = std::move(leaf)](Record& record, const boost::json::value& value,
                                            decode_mode mode) -> result<void> {
      if (value.is_null()) return {};
      // Decoded apart so that a failing member leaves its field unchanged, and a later key
      // replaces an earlier one entirely.
      T fresh{};
      if (auto decoded = detail::decode_member(fresh, value, mode, leaf); !decoded) {
        return decoded;
      }
      record.*member = std::move(fresh);
      return {};
    };
  }

  // Fails only in strict mode.
  result<void> decode_member_into(Record& out, std::string_view key,
                                  const boost::json::value& value, decode_mode mode) const {
    const field* target = find_field(key);
    if (target == nullptr) return {};
    auto decoded = target->decode(out, value, mode);
    if (!decoded && mode == decode_mode::strict) return decoded;
    return {};
  }

  const field* find_field(std::string_view key) const {
    for (const auto& f : fields_) {
      if (f.name == key) return &f;
    }
    for (const auto& f : fields_) {
      if (json_key_matches(key, f.name)) return &f;
    }
    return nullptr;
  }

  std::vector<field> fields_;
};

// Decodes a record from a value, starting from its zero value. Errors: errc::wrong_json_type,
// errc::invalid_integer, errc::invalid_timestamp.
template <class Record>
result<Record> decode_record(const boost::json::value& value, const json_record<Record>& fields) {
  Record out{};
  if (auto decoded = fields.decode_into(out, value, decode_mode::strict); !decoded) {
    return decoded.error();
  }
  return out;
}

// Decodes what can be decoded: members of a wrong type, and a value that is not an object,
// leave their fields at zero.
template <class Record>
Record decode_record_leniently(const boost::json::value& value, const json_record<Record>& fields) {
  Record out{};
  (void)fields.decode_into(out, value, decode_mode::lenient);
  return out;
}

// The same from an object's members: of repeated keys, each is tried in turn, so a wrongly
// typed repeat leaves what an earlier one decoded.
template <class Record>
Record decode_record_leniently(const json_members& members, const json_record<Record>& fields) {
  Record out{};
  (void)fields.decode_into(out, members, decode_mode::lenient);
  return out;
}

}  // namespace clipboard_host::core
