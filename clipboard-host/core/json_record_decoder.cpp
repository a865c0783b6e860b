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
using detail::fresh_value;
using detail::member_kind;
using detail::member_type;
using detail::record_table;

constexpr std::size_t no_field = record_table::no_field;

// In a record's frame: no member that the decoder fills itself at its key (records are never
// filled that way; built-in leaves are).
constexpr member_kind not_direct = member_kind::record;

// A member read with decode_mode::last_key_counts, applied when its object ends.
struct pending_member {
  enum class outcome : unsigned char { value, null, failed };
  std::string key;
  std::size_t field = no_field;
  outcome what = outcome::value;
  fresh_value fresh = detail::no_fresh_value();
  error_code error;
};

// A record's field guessed to follow another.
struct key_guess {
  std::size_t index = no_field;
  const detail::field_base* field = nullptr;
};

// What the decoder keeps of each table it meets: for each field, the field that followed it in
// the last record of that table (services write every item's keys in the same order, so the
// next key is found with one comparison), and where the members of the record last read with
// it lie, found through their member pointers once per record rather than at every key (an
// item list decodes every item into the same record). No table nests itself, so two records
// of one table are never open at once.
struct table_state {
  const record_table* table = nullptr;
  // Indexed by the previous field; the last two entries stand for the record's start and for an
  // unknown key.
  std::vector<key_guess> next;
  void* record = nullptr;
  std::vector<void*> members;

  void* const* members_of(void* target) {
    if (record != target) {
      for (std::size_t i = 0; i < members.size(); ++i) members[i] = table->field(i).member(target);
      record = target;
    }
    return members.data();
  }
};

// An open array or object of the input that the decoder reads (or skips).
struct frame {
  enum class kind : unsigned char { record, list, skip };
  kind what = kind::record;
  // list: the list's type; skip: the type of the skipped value's member (none for an unknown
  // key's value).
  const member_type* type = nullptr;
  // record: the record; list: the list; skip: the skipped value's member.
  void* target = nullptr;
  // record: its table's state, its key guesses and the places of its members.
  table_state* state = nullptr;
  key_guess* guesses = nullptr;
  void* const* members = nullptr;
  // record: the field whose value is being read, the fresh value it is read into (when read
  // apart), its exact key and the members waiting for the object's end (last_key_counts).
  std::size_t field = no_field;
  fresh_value fresh = detail::no_fresh_value();
  std::string key;
  std::vector<pending_member> pending;
  // record, strict or lenient: the kind and place of the current key's member when the decoder
  // fills it itself (found once, at the key).
  member_kind direct = not_direct;
  void* member = nullptr;
  // record: the field of the previous key, and the entry that stands for an unknown key.
  std::size_t previous = 0;
  std::size_t after_unknown = 0;
};

// Where the value that starts now goes; no type: it is skipped.
struct slot {
  const member_type* type = nullptr;
  void* out = nullptr;
};

// An optional is filled as its value starts; the value goes to what it holds.
slot unwrap(slot target) {
  while (target.type != nullptr && target.type->kind == member_kind::optional) {
    target.out = target.type->ops->add(target.out);
    target.type = target.type->inner.get();
  }
  return target;
}

template <class T>
T& as(void* p) noexcept {
  return *static_cast<T*>(p);
}

void take_text_part(const slot& target, std::string_view part, json_text_place place) {
  if (target.type->kind == member_kind::text) {
    as<json_text>(target.out).take_part(part, place);
  } else {
    target.type->ops->on_text_part(target.out, part, place);
  }
}

result<void> take_text(member_kind kind, const member_type* type, void* out,
                       std::string_view text) {
  switch (kind) {
    case member_kind::string:
      return json_leaf<std::string>::on_text(as<std::string>(out), text);
    case member_kind::instant:
      return json_leaf<instant>::on_text(as<instant>(out), text);
    case member_kind::leaf:
      return type->ops->on_text(out, text);
    default:
      return decoding_errc::wrong_json_type;
  }
}

result<void> take_number(member_kind kind, const member_type* type, void* out,
                         const json_number& number) {
  switch (kind) {
    case member_kind::int64:
      return json_leaf<std::int64_t>::on_number(as<std::int64_t>(out), number);
    case member_kind::leaf:
      return type->ops->on_number(out, number);
    default:
      return decoding_errc::wrong_json_type;
  }
}

result<void> take_bool(member_kind kind, const member_type* type, void* out, bool value) {
  switch (kind) {
    case member_kind::boolean:
      as<bool>(out) = value;
      return {};
    case member_kind::leaf:
      return type->ops->on_bool(out, value);
    default:
      return decoding_errc::wrong_json_type;
  }
}

void end_container_leaf(const slot& target, std::size_t size) {
  if (target.type->kind == member_kind::array_size) {
    as<json_array_size>(target.out).value = size;
  } else if (target.type->kind == member_kind::leaf) {
    target.type->ops->on_container_end(target.out, size);
  }
}

// A zero value beside the member `current`, to decode apart; none for an item list, which is
// always read in place.
fresh_value make_fresh(const member_type& type, const void* current) {
  switch (type.kind) {
    case member_kind::text:
      return detail::make_fresh_of(json_text{});
    case member_kind::string:
      return detail::make_fresh_of(std::string{});
    case member_kind::int64:
      return detail::make_fresh_of(std::int64_t{});
    case member_kind::boolean:
      return detail::make_fresh_of(false);
    case member_kind::instant:
      return detail::make_fresh_of(instant{});
    case member_kind::array_size:
      return detail::make_fresh_of(json_array_size{});
    case member_kind::each:
      return detail::no_fresh_value();
    default:
      return type.ops->make_fresh(current);
  }
}

void commit(const member_type& type, void* member, void* fresh) {
  switch (type.kind) {
    case member_kind::text:
      as<json_text>(member) = std::move(as<json_text>(fresh));
      break;
    case member_kind::string:
      as<std::string>(member) = std::move(as<std::string>(fresh));
      break;
    case member_kind::int64:
      as<std::int64_t>(member) = as<std::int64_t>(fresh);
      break;
    case member_kind::boolean:
      as<bool>(member) = as<bool>(fresh);
      break;
    case member_kind::instant:
      as<instant>(member) = as<instant>(fresh);
      break;
    case member_kind::array_size:
      as<json_array_size>(member) = as<json_array_size>(fresh);
      break;
    case member_kind::each:
      break;
    default:
      type.ops->commit(member, fresh);
      break;
  }
}

// The input is about to go away: what the member still borrows of it is copied.
void keep_member(const member_type& type, void* member) {
  switch (type.kind) {
    case member_kind::text:
      as<json_text>(member).keep();
      break;
    case member_kind::leaf:
      type.ops->keep(member);
      break;
    case member_kind::list:
    case member_kind::optional:
    case member_kind::each:
      // Of a list only the last element can still borrow input.
      if (void* last = type.ops->last(member)) keep_member(*type.inner, last);
      break;
    case member_kind::record: {
      const record_table& table = *type.table;
      for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& field = table.field(i);
        if (field.kind() == member_kind::text || !detail::is_built_in(field.kind())) {
          keep_member(field.type(), field.member(member));
        }
      }
      break;
    }
    default:
      break;
  }
}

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
  record_handler(const record_table& root, void* record, decode_mode mode)
      : root_(root), record_(record), mode_(mode) {}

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
    if (string_slot_.type->takes_text_parts) {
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

  // The current key's member was filled in place: the record waits for its next key.
  static void member_done(frame& f) noexcept {
    f.field = no_field;
    f.direct = not_direct;
  }

  BOOST_FORCEINLINE bool take_string(string_view part) {
    if (skip_ > 0) return true;
    std::string_view piece(part.data(), part.size());
    // The common case first: a whole text for a member that the decoder fills itself.
    if (!in_string_ && open_ > 0) {
      frame& f = top();
      if (f.direct != not_direct) {
        if (f.direct == member_kind::text) {
          as<json_text>(f.member).take_part(piece, {true, true, in_input(piece)});
        } else if (auto taken = take_text(f.direct, nullptr, f.member, piece); !taken) {
          return fail(taken.error(), false);
        }
        member_done(f);
        return true;
      }
    }
    const bool continued = std::exchange(in_string_, false);
    const slot target = continued ? string_slot_ : value_slot();
    if (target.type == nullptr) return end_value();
    if (target.type->takes_text_parts) {
      const bool whole = !continued || first_part_;
      take_text_part(target, piece, {whole, true, whole && in_input(piece)});
      return end_value();
    }
    if (continued) {
      text_.append(piece);
      piece = text_;
    }
    if (auto taken = take_text(target.type->kind, target.type, target.out, piece); !taken) {
      return fail(taken.error(), false);
    }
    return end_value();
  }

  bool take_boolean(bool value) {
    if (skip_ > 0) return true;
    if (open_ > 0) {
      frame& f = top();
      if (f.direct != not_direct) {
        if (auto taken = take_bool(f.direct, nullptr, f.member, value); !taken) {
          return fail(taken.error(), false);
        }
        member_done(f);
        return true;
      }
    }
    const slot target = value_slot();
    if (target.type == nullptr) return end_value();
    if (auto taken = take_bool(target.type->kind, target.type, target.out, value); !taken) {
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
      next_element(f);
      return end_value();
    }
    // A null leaves its field as it is.
    if (f.field != no_field && mode_ == decode_mode::last_key_counts) {
      stash(f, pending_member::outcome::null, {});
    }
    f.fresh.reset();
    member_done(f);
    return true;
  }

  frame& top() noexcept { return frames_[open_ - 1]; }

  frame& push(frame::kind what) {
    if (open_ == frames_.size()) frames_.emplace_back();
    frame& f = frames_[open_++];
    f.what = what;
    f.type = nullptr;
    f.target = nullptr;
    f.state = nullptr;
    f.guesses = nullptr;
    f.members = nullptr;
    f.field = no_field;
    f.direct = not_direct;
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

  table_state& state_of(const record_table& table) {
    // The elements of a list have one table: the last one found is tried first.
    if (last_state_ != nullptr && last_state_->table == &table) return *last_state_;
    for (auto& state : states_) {
      if (state->table == &table) {
        last_state_ = state.get();
        return *last_state_;
      }
    }
    states_.push_back(
        std::make_unique<table_state>(table_state{&table, std::vector<key_guess>(table.size() + 2),
                                                  nullptr, std::vector<void*>(table.size())}));
    last_state_ = states_.back().get();
    return *last_state_;
  }

  // Each member of a record back to its zero value, keeping its buffers.
  void reset_record(const record_table& table, void* record) {
    void* const* members = state_of(table).members_of(record);
    const auto each = [&](member_kind kind, auto&& zero) {
      for (const std::size_t i : table.fields_of_kind(kind)) zero(members[i]);
    };
    each(member_kind::text, [](void* m) { as<json_text>(m).clear(); });
    each(member_kind::string, [](void* m) { as<std::string>(m).clear(); });
    each(member_kind::int64, [](void* m) { as<std::int64_t>(m) = 0; });
    each(member_kind::boolean, [](void* m) { as<bool>(m) = false; });
    each(member_kind::instant, [](void* m) { as<instant>(m) = instant{}; });
    each(member_kind::array_size, [](void* m) { as<json_array_size>(m) = {}; });
    for (const member_kind kind :
         {member_kind::leaf, member_kind::list, member_kind::optional, member_kind::record}) {
      for (const std::size_t i : table.fields_of_kind(kind)) {
        reset_member(table.field(i).type(), members[i]);
      }
    }
  }

  void reset_member(const member_type& type, void* member) {
    switch (type.kind) {
      case member_kind::record:
        reset_record(*type.table, member);
        break;
      case member_kind::each:
        break;
      case member_kind::leaf:
      case member_kind::list:
      case member_kind::optional:
        type.ops->reset(member);
        break;
      case member_kind::text:
        as<json_text>(member).clear();
        break;
      case member_kind::string:
        as<std::string>(member).clear();
        break;
      case member_kind::int64:
        as<std::int64_t>(member) = 0;
        break;
      case member_kind::boolean:
        as<bool>(member) = false;
        break;
      case member_kind::instant:
        as<instant>(member) = instant{};
        break;
      case member_kind::array_size:
        as<json_array_size>(member) = {};
        break;
    }
  }

  // The next element of a list: a new zero element, or an item list's one item reset in place
  // so that its buffers are reused.
  void* next_element(const frame& f) {
    const member_type& list = *f.type;
    void* element = list.ops->add(f.target);
    if (list.kind == member_kind::each) reset_member(*list.inner, element);
    return element;
  }

  BOOST_FORCEINLINE void take_key(frame& f, std::string_view key) {
    key_guess& guess = f.guesses[f.previous];
    if (guess.field == nullptr || !same_key(guess.field->name(), key)) {
      const std::size_t found = f.state->table->find(key);
      guess = {found, found == no_field ? nullptr : &f.state->table->field(found)};
    }
    f.previous = guess.field == nullptr ? f.after_unknown : guess.index;
    f.field = guess.index;
    f.direct = not_direct;
    if (guess.field == nullptr) return;
    if (mode_ == decode_mode::last_key_counts) {
      f.key.assign(key);
      return;
    }
    if (detail::is_built_in(guess.field->kind())) {
      f.direct = guess.field->kind();
      f.member = f.members[guess.index];
    }
  }

  // The place of the value that starts now.
  slot value_slot() {
    if (open_ == 0) return {&root_.type(), record_};
    frame& f = top();
    if (f.what == frame::kind::list) return unwrap({f.type->inner.get(), next_element(f)});
    if (f.field == no_field) return {};
    const member_type& type = f.state->table->field(f.field).type();
    void* member = f.members[f.field];
    if (f.direct == not_direct && (mode_ == decode_mode::last_key_counts || type.decodes_apart)) {
      f.fresh = make_fresh(type, member);
      if (f.fresh) return unwrap({&type, f.fresh.get()});
    }
    return unwrap({&type, member});
  }

  // A value ended well: its member takes it, or its list element is done.
  bool end_value() {
    if (open_ == 0) return true;
    frame& f = top();
    if (f.what == frame::kind::list) {
      const member_type& list = *f.type;
      if (list.kind == member_kind::each) {
        if (auto done = list.ops->item_done(f.target); !done) return fail(done.error(), false);
      } else if (void* last = list.ops->last(f.target)) {
        // Only the last element can still borrow input.
        keep_member(*list.inner, last);
      }
      return true;
    }
    if (f.field == no_field) return true;
    if (mode_ == decode_mode::last_key_counts && f.fresh) {
      stash(f, pending_member::outcome::value, {});
    } else if (f.fresh) {
      commit(f.state->table->field(f.field).type(), f.members[f.field], f.fresh.get());
      f.fresh.reset();
    }
    member_done(f);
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

  // Applies the members of a record read with decode_mode::last_key_counts, in their order.
  result<void> apply_pending(frame& f) {
    for (auto& p : f.pending) {
      switch (p.what) {
        case pending_member::outcome::failed:
          return p.error;
        case pending_member::outcome::null:
          break;
        case pending_member::outcome::value:
          commit(f.state->table->field(p.field).type(), f.members[p.field], p.fresh.get());
          break;
      }
    }
    f.pending.clear();
    return {};
  }

  // A value was refused. `container_open`: the refused value is an array or object whose
  // content follows. Strict decoding stops here; otherwise the member of the innermost record
  // that holds the value fails as a whole and its rest is skipped: left as it was (lenient), or
  // failing the record unless a later equal key replaces it (last_key_counts).
  bool fail(error_code error, bool container_open) {
    number_.clear();
    if (mode_ == decode_mode::strict) {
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
    if (mode_ == decode_mode::last_key_counts) stash(f, pending_member::outcome::failed, error);
    f.fresh.reset();
    member_done(f);
    return true;
  }

  BOOST_FORCEINLINE bool take_numeral(json_number number, string_view last, bool integer) {
    if (skip_ > 0) return true;
    // The common case first: a number that fits an int64_t member.
    if (number.kind == json_number::form::int64 && open_ > 0) {
      frame& f = top();
      if (f.direct == member_kind::int64) {
        as<std::int64_t>(f.member) = number.int64;
        number_.clear();
        member_done(f);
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
    auto taken = take_number(target.type->kind, target.type, target.out, number);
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
    switch (target.type->kind) {
      case member_kind::array_size:
        if (!is_array) return fail(decoding_errc::wrong_json_type, true);
        return skip_leaf_content(target);
      case member_kind::leaf:
        if (auto taken = target.type->ops->on_container(target.out, is_array); !taken) {
          return fail(taken.error(), true);
        }
        return skip_leaf_content(target);
      case member_kind::list:
      case member_kind::each: {
        if (!is_array) return fail(decoding_errc::wrong_json_type, true);
        target.type->ops->begin_list(target.out);
        frame& f = push(frame::kind::list);
        f.type = target.type;
        f.target = target.out;
        return true;
      }
      case member_kind::record: {
        if (is_array) return fail(decoding_errc::wrong_json_type, true);
        const record_table& table = *target.type->table;
        table_state& state = state_of(table);
        frame& f = push(frame::kind::record);
        f.target = target.out;
        f.state = &state;
        f.guesses = state.next.data();
        f.members = state.members_of(target.out);
        f.previous = table.size();
        f.after_unknown = table.size() + 1;
        return true;
      }
      default:
        return fail(decoding_errc::wrong_json_type, true);
    }
  }

  // A leaf that takes an array or object looks only at its size: the content is skipped.
  bool skip_leaf_content(const slot& target) {
    frame& f = push(frame::kind::skip);
    f.type = target.type;
    f.target = target.out;
    skip_ = 1;
    return true;
  }

  bool end_container(std::size_t size) {
    if (skip_ > 0) {
      if (--skip_ > 0 || open_ == 0 || top().what != frame::kind::skip) return true;
      const frame& f = top();
      const slot target{f.type, f.target};
      pop();
      if (target.type != nullptr) end_container_leaf(target, size);
      return end_value();
    }
    frame& f = top();
    if (f.what == frame::kind::record && mode_ == decode_mode::last_key_counts) {
      auto applied = apply_pending(f);
      pop();
      if (!applied) return fail(applied.error(), false);
      return end_value();
    }
    pop();
    return end_value();
  }

  const record_table& root_;
  void* record_;
  decode_mode mode_;
  bool borrow_everything_ = false;
  error_code error_;

  std::vector<frame> frames_;
  std::size_t open_ = 0;
  // Open containers being skipped (an unknown key's value, a leaf's content, a failed member).
  std::size_t skip_ = 0;
  std::vector<std::unique_ptr<table_state>> states_;
  table_state* last_state_ = nullptr;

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
      case frame::kind::record: {
        const record_table& table = *f.state->table;
        keep_member(table.type(), f.target);
        if (f.fresh && f.field != no_field) keep_member(table.field(f.field).type(), f.fresh.get());
        for (auto& p : f.pending) {
          if (p.fresh) keep_member(table.field(p.field).type(), p.fresh.get());
        }
        break;
      }
      case frame::kind::list:
        keep_member(*f.type, f.target);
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
  impl(const record_table& table, void* record, const json_decode_options& options)
      : parser(options.limit, table, record, options.mode) {}

  // The decoder's own refusal says more than the parser's "invalid JSON".
  error_code error_of(error_code parser_error) {
    const error_code own = parser.handler().error();
    return own ? own : parser_error;
  }

  json_first_value_parser<record_handler> parser;
};

json_record_stream::json_record_stream(const record_table& table, void* record,
                                       json_decode_options options)
    : impl_(std::make_unique<impl>(table, record, options)) {}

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

result<void> decode_json_value_into(const record_table& table, void* record,
                                    const boost::json::value& value, decode_mode mode) {
  record_handler handler(table, record, mode);
  handler.borrow_everything();
  if (!replay(value, handler)) return handler.error();
  return {};
}

}  // namespace clipboard_host::core
