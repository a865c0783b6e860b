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

// Strict: the first value of a wrong type fails the decode. Lenient (the session file): such a
// member leaves its field unchanged and the other members are still decoded.
enum class decode_mode { strict, lenient };

// How members with equal keys fill a record. Each in turn: every member fills its field as it
// comes, so a later key replaces an earlier one, a null after it leaves it, and in strict mode
// an earlier member of the wrong type has already failed. Last only: of members whose keys are
// exactly equal only the last counts, at its own position, as in a value read by json_read.hpp;
// for a stream that must decide as reading it as a value would.
enum class repeated_keys { each_in_turn, last_only };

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
                detail::type_of<T>(
                    std::make_shared<detail::leaf_type<typename detail::innermost<T>::type>>())) {}

    template <class T, class Nested>
    field(std::string_view name, T Record::*member, const json_record<Nested>& nested)
        : bound(name, member,
                detail::type_of<T>(std::shared_ptr<const detail::value_type>(
                    std::shared_ptr<const void>(), &nested))) {}

    detail::field_base bound;
  };

  json_record(std::initializer_list<field> fields) {
    fields_.reserve(fields.size());
    for (const auto& f : fields) fields_.push_back(f.bound);
    index_kinds();
  }

  detail::fresh_value make_fresh(const void*) const override {
    return detail::make_fresh_of(Record{});
  }
  void commit(void* member, void* fresh) const override {
    *static_cast<Record*>(member) = std::move(*static_cast<Record*>(fresh));
  }
};

}  // namespace clipboard_host::core
