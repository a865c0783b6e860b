// The member types of a record table and how each takes JSON values: the built-in leaves
// (integers, bool, texts, instants, array sizes), texts that borrow the input, lists handed over
// item by item, and the json_leaf hooks through which a module adds a kind of its own.
#pragma once

#include "clipboard-host/core/decoding_errc.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/core/timestamp.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace clipboard_host::core {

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
// types it accepts; every other type is decoding_errc::wrong_json_type. A null never reaches it.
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
  return decoding_errc::invalid_integer;
}

template <json_integer T>
struct json_leaf<T> {
  static result<void> on_number(T& out, const json_number& number) {
    std::int64_t i = 0;
    std::uint64_t u = 0;
    bool is_unsigned = false;
    if (auto taken = take_json_integer_parts(number, i, u, is_unsigned); !taken) return taken;
    if (is_unsigned ? !std::in_range<T>(u) : !std::in_range<T>(i))
      return decoding_errc::invalid_integer;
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

// RFC 3339 texts; others are decoding_errc::invalid_timestamp.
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
    if (!is_array) return decoding_errc::wrong_json_type;
    return {};
  }
  static void on_container_end(json_array_size& out, std::size_t size) { out.value = size; }
};

// A list whose elements are handed over one at a time and never held: each element is decoded
// into one record, reset in place between elements so that its buffers are reused. A null
// element is handed over as the zero record. Always read in place, whatever the decode_mode.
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

}  // namespace clipboard_host::core
