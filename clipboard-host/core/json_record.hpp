// Decoding JSON into records: a record is declared as a table of JSON keys bound to its members,
// and one decoder (json_record_decoder.hpp) applies the house rules for keys, nulls, types and
// repeated keys, whether the record comes from a stream as it arrives or from a value.
#pragma once

#include "clipboard-host/core/json_record_leaf.hpp"
#include "clipboard-host/core/json_record_types.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipboard_host::core {

// How a record is decoded. Strict: the first value of a wrong type fails the decode; every
// member fills its field as it comes, so a later key replaces an earlier one and a null after
// it leaves it. Lenient (the session file): as strict, but a member of a wrong type leaves its
// field unchanged and the other members are still decoded. Last key counts (a stream that must
// decide as reading it as a value would): strict, but of members whose keys are exactly equal
// only the last counts, at its own position, as in a value read by json_read.hpp.
enum class decode_mode { strict, lenient, last_key_counts };

// True when `key` equals the ASCII `field_name` under Unicode simple case folding of the whole
// key: ASCII letters fold, U+017F matches 's' and U+212A matches 'k'; everything else, '-' and
// '_' included, matches only itself.
bool json_key_matches(std::string_view key, std::string_view field_name) noexcept;

// A record's JSON keys, each bound to a member. Members may be std::string, integers, bool,
// instant, json_text, json_array_size, types with a json_leaf, nested records (given their own
// table), and std::vector, std::optional or json_each of those. Records are default
// constructible.
//
//   const json_record<monitor> monitor_json{
//       {"name", &monitor::Name},
//       {"kind", &monitor::Kind},
//   };
//   const json_record<monitor_request> request_json{
//       {"since", &monitor_request::Since},
//       {"monitors", &monitor_request::Monitors, monitor_json},
//   };
//
// A table is immutable once built and may be shared by decoders on several threads. A nested
// table must outlive the tables that use it.
template <class Record>
class json_record final : public detail::record_table {
 public:
  struct field {
    // `name` is ASCII and must outlive the table (a string literal).
    template <class T>
    field(std::string_view name, T Record::*member)
        : bound(name, member,
                detail::type_of<T>(detail::leaf_type_of<typename detail::innermost<T>::type>())) {}

    template <class T, class Nested>
    field(std::string_view name, T Record::*member, const json_record<Nested>& nested)
        : bound(name, member,
                detail::type_of<T>(std::shared_ptr<const detail::member_type>(
                    std::shared_ptr<const void>(), &nested.type()))) {}

    detail::field_base bound;
  };

  json_record(std::initializer_list<field> fields)
      : record_table(detail::record_operations<Record>::value) {
    fields_.reserve(fields.size());
    for (const auto& f : fields) fields_.push_back(f.bound);
    index_kinds();
  }
};

}  // namespace clipboard_host::core
