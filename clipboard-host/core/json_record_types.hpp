// How a record table's members reach the decoder: each member type is described by its kind,
// on which the decoder switches. The decoder fills the built-in leaves itself; the kinds that
// wrap a type of their own (a module's json_leaf, lists, optionals, item lists, records) carry
// that type's few operations as plain functions, so that the decoder is compiled once for
// every table.
#pragma once

#include "clipboard-host/core/decoding_errc.hpp"
#include "clipboard-host/core/json_record_leaf.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/core/timestamp.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipboard_host::core {

template <class Record>
class json_record;

namespace detail {

// A fresh value of a member's type, decoded apart before it replaces the member.
using fresh_value = std::unique_ptr<void, void (*)(void*)>;

inline fresh_value no_fresh_value() {
  return fresh_value(nullptr, [](void*) {});
}

template <class T>
fresh_value make_fresh_of(T value) {
  return fresh_value(new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); });
}

class record_table;

// What a member is to the decoder. The built-in leaves come first: a long stream's members are
// mostly these, and the decoder fills them without a call.
enum class member_kind : unsigned char {
  text,        // json_text
  string,      // std::string
  int64,       // std::int64_t
  boolean,     // bool
  instant,     // instant
  array_size,  // json_array_size
  leaf,        // any other type with a json_leaf
  list,        // std::vector
  optional,    // std::optional
  each,        // json_each (or a type derived from one)
  record,      // a nested record, read by its table
};

constexpr bool is_built_in(member_kind kind) noexcept { return kind <= member_kind::array_size; }

// The operations that depend on the member's own type, for the kinds that are not built in;
// each kind sets the ones it names, the rest stay null.
struct type_operations {
  // leaf: json_leaf's hooks.
  result<void> (*on_text)(void*, std::string_view) = nullptr;
  void (*on_text_part)(void*, std::string_view, json_text_place) = nullptr;
  result<void> (*on_number)(void*, const json_number&) = nullptr;
  result<void> (*on_bool)(void*, bool) = nullptr;
  result<void> (*on_container)(void*, bool is_array) = nullptr;
  void (*on_container_end)(void*, std::size_t) = nullptr;
  void (*keep)(void*) = nullptr;
  // leaf, list, optional: back to the zero value.
  void (*reset)(void*) = nullptr;
  // list: clears it as its array starts; each: on_list.
  void (*begin_list)(void*) = nullptr;
  // list: appends a zero element; optional: fills it; each: the item to decode into. Gives the
  // element.
  void* (*add)(void*) = nullptr;
  // list: the last element; optional: its value; each: the current item. Null when none.
  void* (*last)(void*) = nullptr;
  // each: hands the decoded item over.
  result<void> (*item_done)(void*) = nullptr;
  // Every kind but each: a zero value beside `current`, and moving it into the member.
  fresh_value (*make_fresh)(const void* current) = nullptr;
  void (*commit)(void* member, void* fresh) = nullptr;
};

// A member type: its kind and what the kind needs.
struct member_type {
  member_kind kind = member_kind::leaf;
  // Takes a string piece by piece as it arrives (json_text, a leaf with on_text_part, an
  // optional of one of these) instead of gathered whole.
  bool takes_text_parts = false;
  // Decoded into a fresh value that replaces the member at its end, so that a failing value
  // leaves the member unchanged and a later key replaces an earlier one entirely (lists,
  // records, optionals of these).
  bool decodes_apart = false;
  // Not built in: the type's operations.
  const type_operations* ops = nullptr;
  // list, optional, each: the elements' type.
  std::shared_ptr<const member_type> inner;
  // record: its table.
  const record_table* table = nullptr;
};

template <class T>
concept text_part_leaf = requires(T& out, std::string_view part, json_text_place place) {
  json_leaf<T>::on_text_part(out, part, place);
};

// A leaf's hooks; where json_leaf has none, a wrong JSON type, or nothing to do.
template <class T>
struct leaf_operations {
  using leaf = json_leaf<T>;
  static T& of(void* p) { return *static_cast<T*>(p); }

  static result<void> on_text(void* out, std::string_view text) {
    if constexpr (requires(T & t) { leaf::on_text(t, text); }) {
      return leaf::on_text(of(out), text);
    } else {
      return decoding_errc::wrong_json_type;
    }
  }
  static void on_text_part(void* out, std::string_view part, json_text_place place) {
    if constexpr (text_part_leaf<T>) leaf::on_text_part(of(out), part, place);
  }
  static result<void> on_number(void* out, const json_number& number) {
    if constexpr (requires(T & t) { leaf::on_number(t, number); }) {
      return leaf::on_number(of(out), number);
    } else {
      return decoding_errc::wrong_json_type;
    }
  }
  static result<void> on_bool(void* out, bool value) {
    if constexpr (requires(T & t) { leaf::on_bool(t, value); }) {
      return leaf::on_bool(of(out), value);
    } else {
      return decoding_errc::wrong_json_type;
    }
  }
  static result<void> on_container(void* out, bool is_array) {
    if constexpr (requires(T & t) { leaf::on_container(t, is_array); }) {
      return leaf::on_container(of(out), is_array);
    } else {
      return decoding_errc::wrong_json_type;
    }
  }
  static void on_container_end(void* out, std::size_t size) {
    if constexpr (requires(T & t) { leaf::on_container_end(t, size); }) {
      leaf::on_container_end(of(out), size);
    }
  }
  static void keep(void* out) {
    if constexpr (requires(T & t) { leaf::keep(t); }) leaf::keep(of(out));
  }
  static void reset(void* out) {
    if constexpr (requires(T & t) { leaf::reset(t); }) {
      leaf::reset(of(out));
    } else {
      of(out) = T{};
    }
  }
  static fresh_value make_fresh(const void* current) {
    if constexpr (requires(const T& t) { leaf::fresh(t); }) {
      return make_fresh_of<T>(leaf::fresh(*static_cast<const T*>(current)));
    } else {
      return make_fresh_of<T>(T{});
    }
  }
  static void commit(void* member, void* fresh) { of(member) = std::move(of(fresh)); }

  static constexpr type_operations value{.on_text = &on_text,
                                         .on_text_part = &on_text_part,
                                         .on_number = &on_number,
                                         .on_bool = &on_bool,
                                         .on_container = &on_container,
                                         .on_container_end = &on_container_end,
                                         .keep = &keep,
                                         .reset = &reset,
                                         .make_fresh = &make_fresh,
                                         .commit = &commit};
};

// Moving a fresh value of type T into its member.
template <class T>
struct value_operations {
  static T& of(void* p) { return *static_cast<T*>(p); }
  static fresh_value make_fresh(const void*) { return make_fresh_of(T{}); }
  static void commit(void* member, void* fresh) { of(member) = std::move(of(fresh)); }
};

template <class T>
struct list_operations : value_operations<std::vector<T>> {
  using base = value_operations<std::vector<T>>;
  static void clear(void* out) { base::of(out).clear(); }
  static void* add(void* out) { return &base::of(out).emplace_back(); }
  static void* last(void* out) {
    auto& list = base::of(out);
    return list.empty() ? nullptr : &list.back();
  }

  static constexpr type_operations value{.reset = &clear,
                                         .begin_list = &clear,
                                         .add = &add,
                                         .last = &last,
                                         .make_fresh = &base::make_fresh,
                                         .commit = &base::commit};
};

// An optional stays empty when its key is missing or null; any other value fills it.
template <class T>
struct optional_operations : value_operations<std::optional<T>> {
  using base = value_operations<std::optional<T>>;
  static void reset(void* out) { base::of(out).reset(); }
  static void* add(void* out) { return &base::of(out).emplace(); }
  static void* last(void* out) {
    auto& o = base::of(out);
    return o ? &*o : nullptr;
  }

  static constexpr type_operations value{.reset = &reset,
                                         .add = &add,
                                         .last = &last,
                                         .make_fresh = &base::make_fresh,
                                         .commit = &base::commit};
};

// A json_each member (or a type derived from one): always read in place.
template <class List, class Item>
struct each_operations {
  static List& of(void* p) { return *static_cast<List*>(p); }
  static void begin_list(void* out) { of(out).on_list(); }
  static void* current(void* out) { return &of(out).current(); }
  static result<void> item_done(void* out) {
    List& list = of(out);
    return list.on_item(list.current());
  }

  static constexpr type_operations value{
      .begin_list = &begin_list, .add = &current, .last = &current, .item_done = &item_done};
};

template <class Record>
struct record_operations : value_operations<Record> {
  static constexpr type_operations value{.make_fresh = &value_operations<Record>::make_fresh,
                                         .commit = &value_operations<Record>::commit};
};

template <class T>
constexpr std::optional<member_kind> built_in_kind() {
  if constexpr (std::same_as<T, json_text>) return member_kind::text;
  if constexpr (std::same_as<T, std::string>) return member_kind::string;
  if constexpr (std::same_as<T, std::int64_t>) return member_kind::int64;
  if constexpr (std::same_as<T, bool>) return member_kind::boolean;
  if constexpr (std::same_as<T, instant>) return member_kind::instant;
  if constexpr (std::same_as<T, json_array_size>) return member_kind::array_size;
  return std::nullopt;
}

// A leaf type: built in, or one with a json_leaf of its own.
template <class T>
std::shared_ptr<const member_type> leaf_type_of() {
  auto type = std::make_shared<member_type>();
  if constexpr (constexpr auto kind = built_in_kind<T>(); kind.has_value()) {
    type->kind = *kind;
    type->takes_text_parts = *kind == member_kind::text;
  } else {
    type->kind = member_kind::leaf;
    type->takes_text_parts = text_part_leaf<T>;
    type->ops = &leaf_operations<T>::value;
  }
  return type;
}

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

// The type of a member of type T whose innermost values are of type `innermost`.
template <class T>
std::shared_ptr<const member_type> type_of(std::shared_ptr<const member_type> innermost) {
  if constexpr (is_list<T>::value) {
    auto type = std::make_shared<member_type>();
    type->kind = member_kind::list;
    type->decodes_apart = true;
    type->ops = &list_operations<typename T::value_type>::value;
    type->inner = type_of<typename T::value_type>(std::move(innermost));
    return type;
  } else if constexpr (is_optional<T>::value) {
    auto type = std::make_shared<member_type>();
    type->kind = member_kind::optional;
    type->ops = &optional_operations<typename T::value_type>::value;
    type->inner = type_of<typename T::value_type>(std::move(innermost));
    type->takes_text_parts = type->inner->takes_text_parts;
    type->decodes_apart = type->inner->decodes_apart;
    return type;
  } else if constexpr (each_list<T>) {
    using Item = decltype(item_of(std::declval<T&>()));
    auto type = std::make_shared<member_type>();
    type->kind = member_kind::each;
    type->ops = &each_operations<T, Item>::value;
    type->inner = std::move(innermost);
    return type;
  } else {
    return innermost;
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

// One key of a table and the member it fills, reached through the member pointer it was
// declared with.
class field_base {
 public:
  template <class Record, class T>
  field_base(std::string_view name, T Record::*member, std::shared_ptr<const member_type> type)
      : name_(name),
        kind_(type->kind),
        type_(std::move(type)),
        pointer_(
            std::make_shared<const member_pointer<Record, T>>(member_pointer<Record, T>{member})),
        locate_(&locate<Record, T>) {}

  std::string_view name() const noexcept { return name_; }
  member_kind kind() const noexcept { return kind_; }
  const member_type& type() const noexcept { return *type_; }
  // The member in `record`, a record of the table's type.
  void* member(void* record) const { return locate_(pointer_.get(), record); }

 private:
  template <class Record, class T>
  struct member_pointer {
    T Record::*member;
  };
  template <class Record, class T>
  static void* locate(const void* pointer, void* record) {
    const auto member = static_cast<const member_pointer<Record, T>*>(pointer)->member;
    return &(static_cast<Record*>(record)->*member);
  }

  std::string_view name_;
  member_kind kind_;
  std::shared_ptr<const member_type> type_;
  std::shared_ptr<const void> pointer_;
  void* (*locate_)(const void*, void*);
};

// A record's keys to the decoder.
class record_table {
 public:
  static constexpr std::size_t no_field = std::size_t(-1);

  record_table(const record_table&) = delete;
  record_table& operator=(const record_table&) = delete;

  std::size_t size() const noexcept { return fields_.size(); }
  const field_base& field(std::size_t index) const noexcept { return fields_[index]; }

  // The field that `key` names, or no_field: the exact spelling first, then under folding.
  std::size_t find(std::string_view key) const noexcept;

  // The record as a member type (kind record).
  const member_type& type() const noexcept { return type_; }

  // The fields of one kind, in the table's order: a list's items are reset kind by kind,
  // without a branch for every member.
  const std::vector<std::size_t>& fields_of_kind(member_kind kind) const noexcept {
    return by_kind_[static_cast<std::size_t>(kind)];
  }

 protected:
  explicit record_table(const type_operations& record) {
    type_.kind = member_kind::record;
    type_.decodes_apart = true;
    type_.ops = &record;
    type_.table = this;
  }

  // Indexes the fields by their kind, once they are all there.
  void index_kinds();

  std::vector<field_base> fields_;

 private:
  static constexpr std::size_t kinds = static_cast<std::size_t>(member_kind::record) + 1;

  member_type type_;
  std::vector<std::size_t> by_kind_[kinds];
};

}  // namespace detail

}  // namespace clipboard_host::core
