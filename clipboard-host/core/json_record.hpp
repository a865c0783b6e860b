// Decoding JSON into records: a record is declared as a table of JSON keys bound to its members,
// and one decoder (json_record_decoder.hpp) applies the house rules for keys, nulls, types and
// repeated keys, whether the record comes from a stream as it arrives or from a value.
#pragma once

#include "clipboard-host/core/errc.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/core/timestamp.hpp"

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

// A number as the parser read it: its value where it fits 64 bits, and its literal text.
struct json_number {
  enum class form : unsigned char { int64, uint64, real };
  form kind = form::real;
  std::int64_t int64 = 0;
  std::uint64_t uint64 = 0;
  double real = 0;
  // As written in the input. Empty for numbers decoded from a value that held a double.
  std::string_view literal;
  // False when the literal has a fraction or an exponent.
  bool integer_literal = false;
};

// Where a piece of a string lies: its first and last pieces, and whether a whole string (first
// and last at once) lies in input that stays until the input goes away.
struct json_text_place {
  bool first = false;
  bool last = false;
  bool in_input = false;
};

// A text member that points into the input while it can and copies its bytes only when the
// input goes away, so that records read from a long stream copy only what is kept. Its bytes
// are the string's as they came: invalid UTF-8 stays, for the reader to replace where it
// matters (make_valid_utf8).
class json_text {
 public:
  std::string_view view() const noexcept { return borrowed_ ? view_ : std::string_view(owned_); }
  bool empty() const noexcept { return view().empty(); }

  void take_part(std::string_view part, json_text_place place) {
    if (place.first && place.last && place.in_input) {
      view_ = part;
      borrowed_ = true;
      return;
    }
    if (place.first) owned_.clear();
    owned_.append(part);
    borrowed_ = false;
  }
  // Copies borrowed bytes, which are about to go away.
  void keep() {
    if (!borrowed_) return;
    owned_.assign(view_);
    borrowed_ = false;
  }
  // Empties the text and keeps its buffer for the next one.
  void clear() noexcept {
    owned_.clear();
    borrowed_ = false;
  }

 private:
  std::string_view view_;
  std::string owned_;
  bool borrowed_ = false;
};

// How a member type takes JSON values. A specialization defines only the hooks for the JSON
// types it accepts; every other type is errc::wrong_json_type. A null never reaches it.
//   result<void> on_text(T&, std::string_view whole)      a string, gathered when split
//   void on_text_part(T&, std::string_view, json_text_place)   a string piece by piece instead
//   result<void> on_number(T&, const json_number&)
//   result<void> on_bool(T&, bool)
//   result<void> on_container(T&, bool is_array)          an array or object, content skipped
//   void on_container_end(T&, std::size_t size)           its element or member count
//   void keep(T&)                                         the input goes away (borrowed bytes)
//   void reset(T&)                                        back to the zero value (else T{})
//   T fresh(const T& current)                             a zero value beside `current`
template <class T>
struct json_leaf;

template <class T>
concept json_integer = std::integral<T> && !std::same_as<T, bool>;

// Integer fields take numbers written without fraction or exponent that fit the field. A "-0"
// that the parser gave as a double is the integer 0.
inline result<void> take_json_integer_parts(const json_number& number, std::int64_t& i,
                                            std::uint64_t& u, bool& is_unsigned) {
  switch (number.kind) {
    case json_number::form::int64:
      i = number.int64;
      is_unsigned = false;
      return {};
    case json_number::form::uint64:
      u = number.uint64;
      is_unsigned = true;
      return {};
    case json_number::form::real:
      break;
  }
  if (number.integer_literal && number.real == 0) {
    i = 0;
    is_unsigned = false;
    return {};
  }
  // A double comes from a fraction, an exponent or digits beyond 64 bits.
  return errc::invalid_integer;
}

template <json_integer T>
struct json_leaf<T> {
  static result<void> on_number(T& out, const json_number& number) {
    std::int64_t i = 0;
    std::uint64_t u = 0;
    bool is_unsigned = false;
    if (auto taken = take_json_integer_parts(number, i, u, is_unsigned); !taken) return taken;
    if (is_unsigned ? !std::in_range<T>(u) : !std::in_range<T>(i)) return errc::invalid_integer;
    out = is_unsigned ? static_cast<T>(u) : static_cast<T>(i);
    return {};
  }
};

template <>
struct json_leaf<bool> {
  static result<void> on_bool(bool& out, bool value) {
    out = value;
    return {};
  }
};

// Texts come out as valid UTF-8: each invalid byte becomes U+FFFD.
template <>
struct json_leaf<std::string> {
  static result<void> on_text(std::string& out, std::string_view text);
};

// RFC 3339 texts; others are errc::invalid_timestamp.
template <>
struct json_leaf<instant> {
  static result<void> on_text(instant& out, std::string_view text);
};

template <>
struct json_leaf<json_text> {
  static void on_text_part(json_text& out, std::string_view part, json_text_place place) {
    out.take_part(part, place);
  }
  static void keep(json_text& out) { out.keep(); }
  static void reset(json_text& out) { out.clear(); }
};

// An array whose elements are not looked at: only their number is kept.
struct json_array_size {
  std::size_t value = 0;
};

template <>
struct json_leaf<json_array_size> {
  static result<void> on_container(json_array_size&, bool is_array) {
    if (!is_array) return errc::wrong_json_type;
    return {};
  }
  static void on_container_end(json_array_size& out, std::size_t size) { out.value = size; }
};

// A list whose elements are handed over one at a time and never held: each element is decoded
// into one record, reset in place between elements so that its buffers are reused. A null
// element is handed over as the zero record. Always read in place, whatever repeated_keys says.
template <class Item>
class json_each {
 public:
  virtual ~json_each() = default;

  // A list starts; a later key's list replaces an earlier one's.
  virtual void on_list() {}
  // One element. Its json_text members may borrow input: copy what is kept. An error fails the
  // decode with it.
  virtual result<void> on_item(Item& item) = 0;

  Item& current() noexcept { return item_; }

 private:
  Item item_{};
};

template <class Record>
class json_record;

namespace detail {

// A fresh value of a member's type, decoded apart before it replaces the member.
using fresh_value = std::unique_ptr<void, void (*)(void*)>;

inline fresh_value no_fresh_value() {
  return fresh_value(nullptr, [](void*) {});
}

class record_table;
class value_type;

// What the content of an array or object value is read as.
struct container_reading {
  enum class way : unsigned char { skip, list, record };
  way how = way::skip;
  const value_type* list = nullptr;     // the list's type (list)
  const record_table* table = nullptr;  // the record's table (record)
  void* target = nullptr;               // the list or the record
};

// A member type to the decoder: the hooks of json_leaf, lists, optionals and records behind
// one interface, on the member's address.
class value_type {
 public:
  // `decodes_apart`: a member of this type is decoded into a fresh value that replaces the
  // member at its end, so that a failing value leaves the member unchanged and a later key
  // replaces an earlier one entirely.
  value_type(bool takes_text_parts, bool decodes_apart)
      : takes_text_parts_(takes_text_parts), decodes_apart_(decodes_apart) {}
  virtual ~value_type() = default;

  bool takes_text_parts() const noexcept { return takes_text_parts_; }
  bool decodes_apart() const noexcept { return decodes_apart_; }

  virtual result<void> on_text(void*, std::string_view) const { return errc::wrong_json_type; }
  virtual void on_text_part(void*, std::string_view, json_text_place) const {}
  virtual result<void> on_number(void*, const json_number&) const { return errc::wrong_json_type; }
  virtual result<void> on_bool(void*, bool) const { return errc::wrong_json_type; }
  virtual result<container_reading> on_array(void*) const { return errc::wrong_json_type; }
  virtual result<container_reading> on_object(void*) const { return errc::wrong_json_type; }
  virtual void on_container_end(void*, std::size_t) const {}

  // Lists: the elements' type, the next element's zero value, and its end.
  virtual const value_type* element_type() const { return nullptr; }
  virtual void* next_element(void*) const { return nullptr; }
  virtual result<void> element_done(void*) const { return {}; }

  virtual void keep(void*) const {}
  virtual void reset(void*) const = 0;

  virtual fresh_value make_fresh(const void* current) const = 0;
  virtual void commit(void* member, void* fresh) const = 0;

 private:
  bool takes_text_parts_;
  bool decodes_apart_;
};

template <class T>
fresh_value make_fresh_of(T value) {
  return fresh_value(new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); });
}

template <class T>
concept text_part_leaf = requires(T& out, std::string_view part, json_text_place place) {
  json_leaf<T>::on_text_part(out, part, place);
};

template <class T>
class leaf_type final : public value_type {
 public:
  using leaf = json_leaf<T>;

  leaf_type() : value_type(text_part_leaf<T>, false) {}

  result<void> on_text(void* out, std::string_view text) const override {
    if constexpr (requires(T & t) { leaf::on_text(t, text); }) {
      return leaf::on_text(*static_cast<T*>(out), text);
    } else {
      return errc::wrong_json_type;
    }
  }
  void on_text_part(void* out, std::string_view part, json_text_place place) const override {
    if constexpr (text_part_leaf<T>) leaf::on_text_part(*static_cast<T*>(out), part, place);
  }
  result<void> on_number(void* out, const json_number& number) const override {
    if constexpr (requires(T & t) { leaf::on_number(t, number); }) {
      return leaf::on_number(*static_cast<T*>(out), number);
    } else {
      return errc::wrong_json_type;
    }
  }
  result<void> on_bool(void* out, bool value) const override {
    if constexpr (requires(T & t) { leaf::on_bool(t, value); }) {
      return leaf::on_bool(*static_cast<T*>(out), value);
    } else {
      return errc::wrong_json_type;
    }
  }
  result<container_reading> on_array(void* out) const override { return container(out, true); }
  result<container_reading> on_object(void* out) const override { return container(out, false); }
  void on_container_end(void* out, std::size_t size) const override {
    if constexpr (requires(T & t) { leaf::on_container_end(t, size); }) {
      leaf::on_container_end(*static_cast<T*>(out), size);
    }
  }
  void keep(void* out) const override {
    if constexpr (requires(T & t) { leaf::keep(t); }) leaf::keep(*static_cast<T*>(out));
  }
  void reset(void* out) const override {
    if constexpr (requires(T & t) { leaf::reset(t); }) {
      leaf::reset(*static_cast<T*>(out));
    } else {
      *static_cast<T*>(out) = T{};
    }
  }
  fresh_value make_fresh(const void* current) const override {
    if constexpr (requires(const T& t) { leaf::fresh(t); }) {
      return make_fresh_of<T>(leaf::fresh(*static_cast<const T*>(current)));
    } else {
      return make_fresh_of<T>(T{});
    }
  }
  void commit(void* member, void* fresh) const override {
    *static_cast<T*>(member) = std::move(*static_cast<T*>(fresh));
  }

 private:
  static result<container_reading> container(void* out, bool is_array) {
    if constexpr (requires(T & t) { leaf::on_container(t, is_array); }) {
      if (auto taken = leaf::on_container(*static_cast<T*>(out), is_array); !taken) {
        return taken.error();
      }
      return container_reading{};
    } else {
      return errc::wrong_json_type;
    }
  }
};

template <class T>
class list_type final : public value_type {
 public:
  explicit list_type(std::shared_ptr<const value_type> element)
      : value_type(false, true), element_(std::move(element)) {}

  result<container_reading> on_array(void* out) const override {
    static_cast<std::vector<T>*>(out)->clear();
    return container_reading{container_reading::way::list, this, nullptr, out};
  }
  const value_type* element_type() const override { return element_.get(); }
  void* next_element(void* out) const override {
    return &static_cast<std::vector<T>*>(out)->emplace_back();
  }
  result<void> element_done(void* out) const override {
    // Only the last element can still borrow input.
    keep(out);
    return {};
  }
  void keep(void* out) const override {
    auto& list = *static_cast<std::vector<T>*>(out);
    if (!list.empty()) element_->keep(&list.back());
  }
  void reset(void* out) const override { static_cast<std::vector<T>*>(out)->clear(); }
  fresh_value make_fresh(const void*) const override { return make_fresh_of(std::vector<T>{}); }
  void commit(void* member, void* fresh) const override {
    *static_cast<std::vector<T>*>(member) = std::move(*static_cast<std::vector<T>*>(fresh));
  }

 private:
  std::shared_ptr<const value_type> element_;
};

// An optional stays empty when its key is missing or null; any other value fills it.
template <class T>
class optional_type final : public value_type {
 public:
  explicit optional_type(std::shared_ptr<const value_type> inner)
      : value_type(inner->takes_text_parts(), inner->decodes_apart()), inner_(std::move(inner)) {}

  result<void> on_text(void* out, std::string_view text) const override {
    return inner_->on_text(fill(out), text);
  }
  void on_text_part(void* out, std::string_view part, json_text_place place) const override {
    auto& o = *static_cast<std::optional<T>*>(out);
    if (place.first || !o) o.emplace();
    inner_->on_text_part(&*o, part, place);
  }
  result<void> on_number(void* out, const json_number& number) const override {
    return inner_->on_number(fill(out), number);
  }
  result<void> on_bool(void* out, bool value) const override {
    return inner_->on_bool(fill(out), value);
  }
  result<container_reading> on_array(void* out) const override {
    return inner_->on_array(fill(out));
  }
  result<container_reading> on_object(void* out) const override {
    return inner_->on_object(fill(out));
  }
  void on_container_end(void* out, std::size_t size) const override {
    auto& o = *static_cast<std::optional<T>*>(out);
    if (o) inner_->on_container_end(&*o, size);
  }
  void keep(void* out) const override {
    auto& o = *static_cast<std::optional<T>*>(out);
    if (o) inner_->keep(&*o);
  }
  void reset(void* out) const override { static_cast<std::optional<T>*>(out)->reset(); }
  fresh_value make_fresh(const void*) const override { return make_fresh_of(std::optional<T>{}); }
  void commit(void* member, void* fresh) const override {
    *static_cast<std::optional<T>*>(member) = std::move(*static_cast<std::optional<T>*>(fresh));
  }

 private:
  static void* fill(void* out) { return &static_cast<std::optional<T>*>(out)->emplace(); }

  std::shared_ptr<const value_type> inner_;
};

// A json_each member (or a type derived from one).
template <class List, class Item>
class each_type final : public value_type {
 public:
  explicit each_type(std::shared_ptr<const value_type> item)
      : value_type(false, false), item_(std::move(item)) {}

  result<container_reading> on_array(void* out) const override {
    static_cast<List*>(out)->on_list();
    return container_reading{container_reading::way::list, this, nullptr, out};
  }
  const value_type* element_type() const override { return item_.get(); }
  void* next_element(void* out) const override {
    Item& item = static_cast<List*>(out)->current();
    item_->reset(&item);
    return &item;
  }
  result<void> element_done(void* out) const override {
    auto* list = static_cast<List*>(out);
    return list->on_item(list->current());
  }
  void keep(void* out) const override { item_->keep(&static_cast<List*>(out)->current()); }
  void reset(void*) const override {}
  fresh_value make_fresh(const void*) const override { return no_fresh_value(); }
  void commit(void*, void*) const override {}

 private:
  std::shared_ptr<const value_type> item_;
};

// The member types that the decoder reads itself, without a call through value_type: a long
// stream's members are mostly these, and those calls were a good part of the decoder's time.
enum class leaf_kind : unsigned char { other, text, string, int64, boolean, instant, array_size };
inline constexpr std::size_t leaf_kinds = 7;

template <class T>
constexpr leaf_kind kind_of() {
  if constexpr (std::same_as<T, json_text>) return leaf_kind::text;
  if constexpr (std::same_as<T, std::string>) return leaf_kind::string;
  if constexpr (std::same_as<T, std::int64_t>) return leaf_kind::int64;
  if constexpr (std::same_as<T, bool>) return leaf_kind::boolean;
  if constexpr (std::same_as<T, instant>) return leaf_kind::instant;
  if constexpr (std::same_as<T, json_array_size>) return leaf_kind::array_size;
  return leaf_kind::other;
}

// One key of a table and the member it fills, found at a fixed distance from the record's
// start, measured on a real record when the table is built.
class field_base {
 public:
  template <class Record, class T>
  field_base(std::string_view name, T Record::*member, std::shared_ptr<const value_type> type)
      : name_(name), type_(std::move(type)), kind_(kind_of<T>()) {
    const Record probe{};
    offset_ =
        reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe);
  }

  std::string_view name() const noexcept { return name_; }
  const value_type& type() const noexcept { return *type_; }
  leaf_kind kind() const noexcept { return kind_; }
  void* member(void* record) const noexcept { return static_cast<char*>(record) + offset_; }

 private:
  std::string_view name_;
  std::shared_ptr<const value_type> type_;
  leaf_kind kind_;
  std::ptrdiff_t offset_ = 0;
};

// A record's keys to the decoder.
class record_table : public value_type {
 public:
  static constexpr std::size_t no_field = std::size_t(-1);

  record_table() : value_type(false, true) {}

  std::size_t size() const noexcept { return fields_.size(); }
  const field_base& field(std::size_t index) const noexcept { return fields_[index]; }

  // The field that `key` names, or no_field: the exact spelling first, then under folding.
  std::size_t find(std::string_view key) const noexcept;

  result<container_reading> on_object(void* out) const override {
    return container_reading{container_reading::way::record, nullptr, this, out};
  }
  void keep(void* record) const override;
  // Each member back to its zero value, keeping its buffers.
  void reset(void* record) const override;

 protected:
  // Sorts the fields by their kind, once they are all there.
  void index_kinds();

  std::vector<field_base> fields_;

 private:
  // The fields of each leaf_kind: a list's items are reset kind by kind, without a branch for
  // every member.
  std::vector<std::size_t> by_kind_[leaf_kinds];
};

template <class T>
struct is_list : std::false_type {};
template <class T, class A>
struct is_list<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class Item>
Item item_of(json_each<Item>&);

template <class T>
concept each_list = requires(T& list) {
  item_of(list);
};

// The type of a member of type T whose innermost values are read as `leaf`.
template <class T>
std::shared_ptr<const value_type> type_of(std::shared_ptr<const value_type> leaf) {
  if constexpr (is_list<T>::value) {
    return std::make_shared<list_type<typename T::value_type>>(
        type_of<typename T::value_type>(std::move(leaf)));
  } else if constexpr (is_optional<T>::value) {
    return std::make_shared<optional_type<typename T::value_type>>(
        type_of<typename T::value_type>(std::move(leaf)));
  } else if constexpr (each_list<T>) {
    using Item = decltype(item_of(std::declval<T&>()));
    return std::make_shared<each_type<T, Item>>(std::move(leaf));
  } else {
    return leaf;
  }
}

template <class T>
struct innermost {
  using type = T;
};
template <class T, class A>
struct innermost<std::vector<T, A>> : innermost<T> {};
template <class T>
struct innermost<std::optional<T>> : innermost<T> {};

}  // namespace detail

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
