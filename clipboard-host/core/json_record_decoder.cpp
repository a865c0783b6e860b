#include "clipboard-host/core/json_record_decoder.hpp"

#include "clipboard-host/core/json_first_value_parser.hpp"
#include "clipboard-host/core/json_syntax_handler.hpp"

#include <boost/config.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace clipboard_host::core {
namespace {

namespace json = boost::json;
using detail::container_reading;
using detail::fresh_value;
using detail::leaf_kind;
using detail::record_table;
using detail::value_type;

constexpr std::size_t no_field = record_table::no_field;

// A member read with repeated_keys::last_only, applied when its object ends.
struct pending_member {
  enum class outcome : unsigned char { value, null, failed };
  std::string key;
  std::size_t field = no_field;
  outcome what = outcome::value;
  fresh_value fresh = detail::no_fresh_value();
  error_code error;
};

// A record's field guessed to follow another (key_guesses below).
struct key_guess {
  std::size_t index = no_field;
  const detail::field_base* field = nullptr;
};

// An open array or object of the input that the decoder reads (or skips).
struct frame {
  enum class kind : unsigned char { record, list, skip };
  kind what = kind::record;
  // record: the table and the record; list: the list's type and the list; skip: the type and
  // the member of the skipped value (none for an unknown key's value).
  const record_table* table = nullptr;
  const value_type* type = nullptr;
  void* target = nullptr;
  leaf_kind leaf = leaf_kind::other;
  // record: the field whose value is being read, the fresh value it is read into (when read
  // apart), its exact key and the members waiting for the object's end (last_only).
  std::size_t field = no_field;
  fresh_value fresh = detail::no_fresh_value();
  std::string key;
  std::vector<pending_member> pending;
  // record, with each member in turn: the member of the current key when the decoder fills it
  // itself (found once, at the key).
  void* member = nullptr;
  leaf_kind member_kind = leaf_kind::other;
  // record: the key guesses of its table, the field of the previous key, and the entry that
  // stands for an unknown key.
  key_guess* guesses = nullptr;
  std::size_t previous = 0;
  std::size_t after_unknown = 0;
};

// Where the value that starts now goes; no type: it is skipped. A kind other than `other`
// names a member that the decoder fills itself.
struct slot {
  const value_type* type = nullptr;
  void* out = nullptr;
  leaf_kind kind = leaf_kind::other;
};

bool takes_text_parts(const slot& target) {
  return target.kind == leaf_kind::text ||
         (target.kind == leaf_kind::other && target.type->takes_text_parts());
}

void take_text_part(const slot& target, std::string_view part, json_text_place place) {
  if (target.kind == leaf_kind::text) {
    static_cast<json_text*>(target.out)->take_part(part, place);
  } else {
    target.type->on_text_part(target.out, part, place);
  }
}

result<void> take_text(const slot& target, std::string_view text) {
  switch (target.kind) {
    case leaf_kind::string:
      return json_leaf<std::string>::on_text(*static_cast<std::string*>(target.out), text);
    case leaf_kind::instant:
      return json_leaf<instant>::on_text(*static_cast<instant*>(target.out), text);
    case leaf_kind::other:
      return target.type->on_text(target.out, text);
    default:
      return decoding_errc::wrong_json_type;
  }
}

result<void> take_number(const slot& target, const json_number& number) {
  switch (target.kind) {
    case leaf_kind::int64:
      return json_leaf<std::int64_t>::on_number(*static_cast<std::int64_t*>(target.out), number);
    case leaf_kind::other:
      return target.type->on_number(target.out, number);
    default:
      return decoding_errc::wrong_json_type;
  }
}

result<void> take_bool(const slot& target, bool value) {
  switch (target.kind) {
    case leaf_kind::boolean:
      *static_cast<bool*>(target.out) = value;
      return {};
    case leaf_kind::other:
      return target.type->on_bool(target.out, value);
    default:
      return decoding_errc::wrong_json_type;
  }
}

result<container_reading> take_container(const slot& target, bool is_array) {
  switch (target.kind) {
    case leaf_kind::array_size:
      if (!is_array) return decoding_errc::wrong_json_type;
      return container_reading{};
    case leaf_kind::other:
      return is_array ? target.type->on_array(target.out) : target.type->on_object(target.out);
    default:
      return decoding_errc::wrong_json_type;
  }
}

void end_container_leaf(const slot& target, std::size_t size) {
  if (target.kind == leaf_kind::array_size) {
    static_cast<json_array_size*>(target.out)->value = size;
  } else {
    target.type->on_container_end(target.out, size);
  }
}

// For each table, the field that followed each field in the last record of that table: services
// write every item's keys in the same order, so the next key is found with one comparison.
struct key_guesses {
  const record_table* table = nullptr;
  // Indexed by the previous field; the last two entries stand for the record's start and for an
  // unknown key.
  std::vector<key_guess> next;
};

// Equal keys, compared inline: keys of 8 to 16 bytes, which most are, with two 8-byte loads
// each instead of a call (the guessed key is compared once for every member of a long list).
BOOST_FORCEINLINE bool same_key(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8 || n > 16) return a == b;
  std::uint64_t a_head = 0, b_head = 0, a_tail = 0, b_tail = 0;
  std::memcpy(&a_head, a.data(), 8);
  std::memcpy(&b_head, b.data(), 8);
  std::memcpy(&a_tail, a.data() + n - 8, 8);
  std::memcpy(&b_tail, b.data() + n - 8, 8);
  return ((a_head ^ b_head) | (a_tail ^ b_tail)) == 0;
}

// Parser events to members. The events that every key and value of a long list goes through
// are forced inline into the parser (BOOST_FORCEINLINE), as a handler written for that one list
// would be; the calls were a measurable part of the feed answer's time.
class record_handler : public json_syntax_handler {
 public:
  record_handler(const value_type& root_type, void* root, decode_mode mode, repeated_keys repeats)
      : root_type_(root_type), root_(root), mode_(mode), repeats_(repeats) {}

  void borrow_everything() noexcept { borrow_everything_ = true; }
  error_code error() const noexcept { return error_; }

  bool on_object_begin(error_code& ec) { return stop_unless(begin_container(false), ec); }
  bool on_array_begin(error_code& ec) { return stop_unless(begin_container(true), ec); }
  bool on_object_end(std::size_t size, error_code& ec) {
    return stop_unless(end_container(size), ec);
  }
  bool on_array_end(std::size_t size, error_code& ec) {
    return stop_unless(end_container(size), ec);
  }

  bool on_key_part(string_view part, std::size_t, error_code&) {
    if (skip_ == 0) key_.append(part.data(), part.size());
    return true;
  }

  BOOST_FORCEINLINE bool on_key(string_view part, std::size_t, error_code&) {
    if (skip_ > 0) return true;
    std::string_view key(part.data(), part.size());
    if (!key_.empty()) {
      key_.append(key);
      key = key_;
    }
    take_key(top(), key);
    key_.clear();
    return true;
  }

  bool on_string_part(string_view part, std::size_t, error_code&) {
    if (skip_ > 0) return true;
    const std::string_view piece(part.data(), part.size());
    if (!in_string_) {
      string_slot_ = value_slot();
      in_string_ = true;
      first_part_ = true;
      text_.clear();
    }
    if (string_slot_.type == nullptr) return true;
    if (takes_text_parts(string_slot_)) {
      take_text_part(string_slot_, piece, {first_part_, false, false});
      first_part_ = false;
    } else {
      text_.append(piece);
    }
    return true;
  }

  BOOST_FORCEINLINE bool on_string(string_view part, std::size_t, error_code& ec) {
    return stop_unless(take_string(part), ec);
  }

  BOOST_FORCEINLINE bool on_int64(std::int64_t value, string_view part, error_code& ec) {
    json_number number;
    number.kind = json_number::form::int64;
    number.int64 = value;
    return stop_unless(take_numeral(number, part, true), ec);
  }

  bool on_uint64(std::uint64_t value, string_view part, error_code& ec) {
    json_number number;
    number.kind = json_number::form::uint64;
    number.uint64 = value;
    return stop_unless(take_numeral(number, part, true), ec);
  }

  bool on_double(double value, string_view part, error_code& ec) {
    json_number number;
    number.real = value;
    return stop_unless(take_numeral(number, part, false), ec);
  }

  bool on_bool(bool value, error_code& ec) { return stop_unless(take_boolean(value), ec); }
  bool on_null(error_code& ec) { return stop_unless(take_null(), ec); }

  bool on_number_part(string_view part, error_code&) {
    if (skip_ == 0) number_.append(part.data(), part.size());
    return true;
  }

  void on_input(std::string_view bytes) { input_ = bytes; }
  void on_input_done();

 private:
  // The parser stops at a refusal; the decoder's own error says why.
  bool stop_unless(bool went_on, error_code& ec) const {
    if (!went_on) ec = error_ ? error_ : make_error_code(decoding_errc::invalid_json);
    return went_on;
  }

  BOOST_FORCEINLINE bool take_string(string_view part) {
    if (skip_ > 0) return true;
    std::string_view piece(part.data(), part.size());
    // The common case first: a whole text for a member that the decoder fills itself.
    if (!in_string_ && open_ > 0) {
      frame& f = top();
      if (f.member_kind != leaf_kind::other) {
        if (f.member_kind == leaf_kind::text) {
          static_cast<json_text*>(f.member)->take_part(piece, {true, true, in_input(piece)});
        } else if (auto taken = take_text({nullptr, f.member, f.member_kind}, piece); !taken) {
          return fail(taken.error(), false);
        }
        f.field = no_field;
        f.member_kind = leaf_kind::other;
        return true;
      }
    }
    const bool continued = std::exchange(in_string_, false);
    const slot target = continued ? string_slot_ : value_slot();
    if (target.type == nullptr) return end_value();
    if (takes_text_parts(target)) {
      const bool whole = !continued || first_part_;
      take_text_part(target, piece, {whole, true, whole && in_input(piece)});
      return end_value();
    }
    if (continued) {
      text_.append(piece);
      piece = text_;
    }
    if (auto taken = take_text(target, piece); !taken) {
      return fail(taken.error(), false);
    }
    return end_value();
  }

  bool take_boolean(bool value) {
    if (skip_ > 0) return true;
    if (open_ > 0) {
      frame& f = top();
      if (f.member_kind != leaf_kind::other) {
        if (auto taken = core::take_bool({nullptr, f.member, f.member_kind}, value); !taken) {
          return fail(taken.error(), false);
        }
        f.field = no_field;
        f.member_kind = leaf_kind::other;
        return true;
      }
    }
    const slot target = value_slot();
    if (target.type == nullptr) return end_value();
    if (auto taken = core::take_bool(target, value); !taken) {
      return fail(taken.error(), false);
    }
    return end_value();
  }

  bool take_null() {
    if (skip_ > 0) return true;
    // The record itself must be an object.
    if (open_ == 0) return fail(decoding_errc::wrong_json_type, false);
    frame& f = top();
    if (f.what == frame::kind::list) {
      // A null element is the element's zero value.
      f.type->next_element(f.target);
      return end_value();
    }
    // A null leaves its field as it is.
    if (f.field != no_field && repeats_ == repeated_keys::last_only) {
      stash(f, pending_member::outcome::null, {});
    }
    f.fresh.reset();
    f.field = no_field;
    f.member_kind = leaf_kind::other;
    return true;
  }

  frame& top() noexcept { return frames_[open_ - 1]; }

  frame& push(frame::kind what) {
    if (open_ == frames_.size()) frames_.emplace_back();
    frame& f = frames_[open_++];
    f.what = what;
    f.table = nullptr;
    f.type = nullptr;
    f.target = nullptr;
    f.leaf = leaf_kind::other;
    f.field = no_field;
    f.member_kind = leaf_kind::other;
    f.fresh.reset();
    f.pending.clear();
    return f;
  }

  void pop() noexcept {
    frame& f = top();
    f.fresh.reset();
    f.pending.clear();
    --open_;
  }

  bool in_input(std::string_view text) const {
    if (borrow_everything_) return true;
    const std::less<const char*> before;
    return !before(text.data(), input_.data()) &&
           !before(input_.data() + input_.size(), text.data() + text.size());
  }

  key_guess* guesses_of(const record_table& table) {
    // The elements of a list have one table: the last one found is tried first.
    if (last_guesses_ != nullptr && last_guesses_->table == &table) {
      return last_guesses_->next.data();
    }
    for (auto& g : guesses_) {
      last_guesses_ = g.get();
      if (g->table == &table) return g->next.data();
    }
    guesses_.push_back(std::make_unique<key_guesses>(
        key_guesses{&table, std::vector<key_guess>(table.size() + 2)}));
    last_guesses_ = guesses_.back().get();
    return last_guesses_->next.data();
  }

  BOOST_FORCEINLINE void take_key(frame& f, std::string_view key) {
    key_guess& guess = f.guesses[f.previous];
    if (guess.field == nullptr || !same_key(guess.field->name(), key)) {
      const std::size_t found = f.table->find(key);
      guess = {found, found == no_field ? nullptr : &f.table->field(found)};
    }
    f.previous = guess.field == nullptr ? f.after_unknown : guess.index;
    f.field = guess.index;
    f.member_kind = leaf_kind::other;
    if (guess.field == nullptr) return;
    if (repeats_ == repeated_keys::last_only) {
      f.key.assign(key);
      return;
    }
    f.member_kind = guess.field->kind();
    f.member = guess.field->member(f.target);
  }

  // The place of the value that starts now.
  slot value_slot() {
    if (open_ == 0) return {&root_type_, root_};
    frame& f = top();
    if (f.what == frame::kind::list) {
      const value_type* element = f.type->element_type();
      return {element, f.type->next_element(f.target)};
    }
    if (f.field == no_field) return {};
    const auto& field = f.table->field(f.field);
    const value_type& type = field.type();
    if (f.member_kind != leaf_kind::other) return {&type, f.member, f.member_kind};
    void* member = field.member(f.target);
    if (repeats_ == repeated_keys::last_only || type.decodes_apart()) {
      f.fresh = type.make_fresh(member);
      if (f.fresh) return {&type, f.fresh.get()};
    }
    return {&type, member, field.kind()};
  }

  // A value ended well: its member takes it, or its list element is done.
  bool end_value() {
    if (open_ == 0) return true;
    frame& f = top();
    if (f.what == frame::kind::list) {
      if (auto done = f.type->element_done(f.target); !done) return fail(done.error(), false);
      return true;
    }
    if (f.field == no_field) return true;
    if (repeats_ == repeated_keys::last_only && f.fresh) {
      stash(f, pending_member::outcome::value, {});
    } else if (f.fresh) {
      const auto& field = f.table->field(f.field);
      field.type().commit(field.member(f.target), f.fresh.get());
      f.fresh.reset();
    }
    f.field = no_field;
    f.member_kind = leaf_kind::other;
    return true;
  }

  void stash(frame& f, pending_member::outcome what, error_code error) {
    for (auto it = f.pending.begin(); it != f.pending.end(); ++it) {
      if (it->key == f.key) {
        f.pending.erase(it);
        break;
      }
    }
    pending_member& p = f.pending.emplace_back();
    p.key = f.key;
    p.field = f.field;
    p.what = what;
    p.fresh = std::move(f.fresh);
    p.error = error;
    f.fresh = detail::no_fresh_value();
  }

  // Applies the members of a record read with repeated_keys::last_only, in their order.
  result<void> apply_pending(frame& f) {
    for (auto& p : f.pending) {
      switch (p.what) {
        case pending_member::outcome::failed:
          if (mode_ == decode_mode::strict) return p.error;
          break;
        case pending_member::outcome::null:
          break;
        case pending_member::outcome::value: {
          const auto& field = f.table->field(p.field);
          field.type().commit(field.member(f.target), p.fresh.get());
          break;
        }
      }
    }
    f.pending.clear();
    return {};
  }

  // A value was refused. `container_open`: the refused value is an array or object whose
  // content follows. Strict decoding of each member in turn stops here; otherwise the member of
  // the innermost record that holds the value fails as a whole and its rest is skipped.
  bool fail(error_code error, bool container_open) {
    number_.clear();
    if (mode_ == decode_mode::strict && repeats_ == repeated_keys::each_in_turn) {
      error_ = error;
      return false;
    }
    std::size_t open_containers = container_open ? 1 : 0;
    while (open_ > 0 && top().what != frame::kind::record) {
      pop();
      ++open_containers;
    }
    skip_ = open_containers;
    if (open_ == 0) {
      if (mode_ == decode_mode::lenient) return true;
      error_ = error;
      return false;
    }
    frame& f = top();
    if (mode_ == decode_mode::strict) {
      stash(f, pending_member::outcome::failed, error);
    }
    f.fresh.reset();
    f.field = no_field;
    f.member_kind = leaf_kind::other;
    return true;
  }

  BOOST_FORCEINLINE bool take_numeral(json_number number, string_view last, bool integer) {
    if (skip_ > 0) return true;
    // The common case first: a number that fits an int64_t member.
    if (number.kind == json_number::form::int64 && open_ > 0) {
      frame& f = top();
      if (f.member_kind == leaf_kind::int64) {
        *static_cast<std::int64_t*>(f.member) = number.int64;
        number_.clear();
        f.field = no_field;
        f.member_kind = leaf_kind::other;
        return true;
      }
    }
    std::string_view literal(last.data(), last.size());
    if (!number_.empty()) {
      number_.append(literal);
      literal = number_;
    }
    number.literal = literal;
    number.integer_literal =
        integer || (!literal.empty() && literal.find_first_of(".eE") == std::string_view::npos);
    const slot target = value_slot();
    if (target.type == nullptr) {
      number_.clear();
      return end_value();
    }
    auto taken = core::take_number(target, number);
    number_.clear();
    if (!taken) return fail(taken.error(), false);
    return end_value();
  }

  bool begin_container(bool is_array) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    const slot target = value_slot();
    if (target.type == nullptr) {
      push(frame::kind::skip);
      skip_ = 1;
      return true;
    }
    auto reading = take_container(target, is_array);
    if (!reading) return fail(reading.error(), true);
    switch (reading->how) {
      case container_reading::way::skip: {
        frame& f = push(frame::kind::skip);
        f.type = target.type;
        f.target = target.out;
        f.leaf = target.kind;
        skip_ = 1;
        break;
      }
      case container_reading::way::list: {
        frame& f = push(frame::kind::list);
        f.type = reading->list;
        f.target = reading->target;
        break;
      }
      case container_reading::way::record: {
        frame& f = push(frame::kind::record);
        f.table = reading->table;
        f.target = reading->target;
        f.guesses = guesses_of(*reading->table);
        f.previous = reading->table->size();
        f.after_unknown = reading->table->size() + 1;
        break;
      }
    }
    return true;
  }

  bool end_container(std::size_t size) {
    if (skip_ > 0) {
      if (--skip_ > 0 || open_ == 0 || top().what != frame::kind::skip) return true;
      const frame& f = top();
      const slot target{f.type, f.target, f.leaf};
      pop();
      if (target.type != nullptr) end_container_leaf(target, size);
      return end_value();
    }
    frame& f = top();
    if (f.what == frame::kind::record && repeats_ == repeated_keys::last_only) {
      auto applied = apply_pending(f);
      pop();
      if (!applied) return fail(applied.error(), false);
      return end_value();
    }
    pop();
    return end_value();
  }

  const value_type& root_type_;
  void* root_;
  decode_mode mode_;
  repeated_keys repeats_;
  bool borrow_everything_ = false;
  error_code error_;

  std::vector<frame> frames_;
  std::size_t open_ = 0;
  // Open containers being skipped (an unknown key's value, a leaf's content, a failed member).
  std::size_t skip_ = 0;
  std::vector<std::unique_ptr<key_guesses>> guesses_;
  key_guesses* last_guesses_ = nullptr;

  std::string key_;
  std::string number_;
  std::string text_;
  bool in_string_ = false;
  bool first_part_ = false;
  slot string_slot_;
  // The bytes that the parser is reading now.
  std::string_view input_;
};

// The input is about to go away: whatever still points into it copies its bytes.
void record_handler::on_input_done() {
  for (std::size_t i = 0; i < open_; ++i) {
    frame& f = frames_[i];
    switch (f.what) {
      case frame::kind::record:
        f.table->keep(f.target);
        if (f.fresh && f.field != no_field) f.table->field(f.field).type().keep(f.fresh.get());
        for (auto& p : f.pending) {
          if (p.fresh) f.table->field(p.field).type().keep(p.fresh.get());
        }
        break;
      case frame::kind::list:
        f.type->keep(f.target);
        break;
      case frame::kind::skip:
        break;
    }
  }
  input_ = {};
}

// Replays a value's events; false once the handler refused one.
bool replay(const json::value& value, record_handler& handler) {
  json::error_code ec;
  switch (value.kind()) {
    case json::kind::null:
      return handler.on_null(ec);
    case json::kind::bool_:
      return handler.on_bool(*value.if_bool(), ec);
    case json::kind::int64: {
      std::array<char, 24> digits{};
      const auto written =
          std::to_chars(digits.data(), digits.data() + digits.size(), *value.if_int64());
      return handler.on_int64(*value.if_int64(),
                              json::string_view(digits.data(), written.ptr - digits.data()), ec);
    }
    case json::kind::uint64: {
      std::array<char, 24> digits{};
      const auto written =
          std::to_chars(digits.data(), digits.data() + digits.size(), *value.if_uint64());
      return handler.on_uint64(*value.if_uint64(),
                               json::string_view(digits.data(), written.ptr - digits.data()), ec);
    }
    case json::kind::double_:
      return handler.on_double(*value.if_double(), {}, ec);
    case json::kind::string: {
      const json::string& text = *value.if_string();
      return handler.on_string(json::string_view(text.data(), text.size()), text.size(), ec);
    }
    case json::kind::array: {
      const json::array& array = *value.if_array();
      if (!handler.on_array_begin(ec)) return false;
      for (const auto& element : array) {
        if (!replay(element, handler)) return false;
      }
      return handler.on_array_end(array.size(), ec);
    }
    case json::kind::object: {
      const json::object& object = *value.if_object();
      if (!handler.on_object_begin(ec)) return false;
      for (const auto& member : object) {
        if (!handler.on_key(member.key(), member.key().size(), ec)) return false;
        if (!replay(member.value(), handler)) return false;
      }
      return handler.on_object_end(object.size(), ec);
    }
  }
  return true;
}

}  // namespace

struct json_record_stream::impl {
  impl(const value_type& type, void* record, const json_decode_options& options)
      : parser(options.limit, type, record, options.mode, options.repeats) {}

  // The decoder's own refusal says more than the parser's "invalid JSON".
  error_code error_of(error_code parser_error) {
    const error_code own = parser.handler().error();
    return own ? own : parser_error;
  }

  json_first_value_parser<record_handler> parser;
};

json_record_stream::json_record_stream(const value_type& type, void* record,
                                       json_decode_options options)
    : impl_(std::make_unique<impl>(type, record, options)) {}

json_record_stream::~json_record_stream() = default;

result<bool> json_record_stream::feed(std::string_view chunk) {
  auto done = impl_->parser.feed(chunk);
  if (!done) return result<bool>(boost::system::in_place_error, impl_->error_of(done.error()));
  return *done;
}

result<void> json_record_stream::finish() {
  if (auto finished = impl_->parser.finish(); !finished) {
    return impl_->error_of(finished.error());
  }
  return {};
}

result<void> decode_json_value_into(const value_type& type, void* record,
                                    const boost::json::value& value, decode_mode mode) {
  record_handler handler(type, record, mode, repeated_keys::each_in_turn);
  handler.borrow_everything();
  if (!replay(value, handler)) return handler.error();
  return {};
}

}  // namespace clipboard_host::core
