// How a record table's members reach the decoder: one interface over the leaves, lists,
// optionals, item lists and nested records, on a member's address, so that the decoder itself
// is compiled once for every table.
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

  virtual result<void> on_text(void*, std::string_view) const {
    return decoding_errc::wrong_json_type;
  }
  virtual void on_text_part(void*, std::string_view, json_text_place) const {}
  virtual result<void> on_number(void*, const json_number&) const {
    return decoding_errc::wrong_json_type;
  }
  virtual result<void> on_bool(void*, bool) const { return decoding_errc::wrong_json_type; }
  virtual result<container_reading> on_array(void*) const { return decoding_errc::wrong_json_type; }
  virtual result<container_reading> on_object(void*) const {
    return decoding_errc::wrong_json_type;
  }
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
      return decoding_errc::wrong_json_type;
    }
  }
  void on_text_part(void* out, std::string_view part, json_text_place place) const override {
    if constexpr (text_part_leaf<T>) leaf::on_text_part(*static_cast<T*>(out), part, place);
  }
  result<void> on_number(void* out, const json_number& number) const override {
    if constexpr (requires(T & t) { leaf::on_number(t, number); }) {
      return leaf::on_number(*static_cast<T*>(out), number);
    } else {
      return decoding_errc::wrong_json_type;
    }
  }
  result<void> on_bool(void* out, bool value) const override {
    if constexpr (requires(T & t) { leaf::on_bool(t, value); }) {
      return leaf::on_bool(*static_cast<T*>(out), value);
    } else {
      return decoding_errc::wrong_json_type;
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
      return decoding_errc::wrong_json_type;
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

}  // namespace clipboard_host::core
