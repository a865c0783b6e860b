#include "clipboard-host/messages/feed_answer_decoder.hpp"

#include "clipboard-host/core/json_first_value_parser.hpp"
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/core/json_syntax_handler.hpp"
#include "clipboard-host/core/text.hpp"
#include "clipboard-host/core/timestamp.hpp"
#include "clipboard-host/messages/local_friend_feed_errc.hpp"

#include <array>
#include <functional>
#include <string>
#include <utility>

namespace clipboard_host::messages {
namespace {

namespace json = boost::json;

// The item fields that the relay reads; every other key of an item is skipped.
enum class field : unsigned char {
  none,
  status,
  reason,
  orders,
  entry,
  id,
  member,
  name,
  text,
  chat,
  sender,
  received,
  upstream,
};

struct field_key {
  std::string_view name;
  field target;
};

constexpr std::array<field_key, 12> item_keys{{
    {"status", field::status},
    {"fail_reason", field::reason},
    {"orders", field::orders},
    {"entry_id", field::entry},
    {"raw_msg_id", field::id},
    {"member_id", field::member},
    {"member_name", field::name},
    {"raw_text", field::text},
    {"chat_wxid", field::chat},
    {"sender_wxid", field::sender},
    {"received_at", field::received},
    {"is_upstream", field::upstream},
}};

static_assert(
    [] {
      for (std::size_t i = 0; i < item_keys.size(); ++i) {
        if (item_keys[i].target != static_cast<field>(i + 1)) return false;
      }
      return true;
    }(),
    "item_keys lists the fields in their order");

// The documented spelling of a field other than none.
std::string_view item_key_name(field target) {
  return item_keys[static_cast<std::size_t>(target) - 1].name;
}

// The documented spelling, picked by length and first letter and then compared whole: the
// compiler turns each comparison with a literal of known length into a few integer compares,
// and only one is made per key (a loop of memcmp calls over every key was an eighth of the
// decoder's time).
field documented_item_field(std::string_view key) {
  const auto is = [key](std::string_view name, field target) {
    return key == name ? target : field::none;
  };
  switch (key.size()) {
    case 6:
      return key[0] == 's' ? is("status", field::status) : is("orders", field::orders);
    case 8:
      return key[0] == 'e' ? is("entry_id", field::entry) : is("raw_text", field::text);
    case 9:
      return key[0] == 'm' ? is("member_id", field::member) : is("chat_wxid", field::chat);
    case 10:
      return is("raw_msg_id", field::id);
    case 11:
      switch (key[0]) {
        case 'f':
          return is("fail_reason", field::reason);
        case 'm':
          return is("member_name", field::name);
        case 's':
          return is("sender_wxid", field::sender);
        case 'r':
          return is("received_at", field::received);
        case 'i':
          return is("is_upstream", field::upstream);
      }
      break;
  }
  return field::none;
}

field item_field(std::string_view key) {
  // Services write the keys as documented; the folding comparison is the rare fallback.
  if (const field documented = documented_item_field(key); documented != field::none) {
    return documented;
  }
  for (const auto& k : item_keys) {
    if (core::json_key_matches(key, k.name)) return k.target;
  }
  return field::none;
}

bool is_data_key(std::string_view key) {
  return key == "data" || core::json_key_matches(key, "data");
}

// For a number that the parser gave as a double: true when its text is a plain integer that
// fits a 64-bit field. That is only "-0" (0 with a sign); other plain integers that arrive as
// doubles are too large for the field.
bool is_negative_zero(std::string_view text, double value) {
  return value == 0 && text.find_first_of(".eE") == std::string_view::npos;
}

// One text of the item being read. While its bytes lie in the parser's input it only points at
// them; it copies them when the input is about to go away, or when the item may qualify. Most
// items fail the plain tests, and their texts are then never copied or checked.
class text_slot {
 public:
  void borrow(std::string_view text) {
    view_ = text;
    borrowed_ = true;
  }
  // A piece of a text that the parser gave in several parts (or from its own buffer).
  void append(std::string_view part, bool first) {
    if (first) owned_.clear();
    owned_.append(part);
    borrowed_ = false;
  }
  // Copies borrowed bytes, which are about to go away.
  void keep() {
    if (!borrowed_) return;
    owned_.assign(view_);
    borrowed_ = false;
  }
  void clear() {
    owned_.clear();
    borrowed_ = false;
  }
  std::string_view value() const { return borrowed_ ? view_ : owned_; }

 private:
  std::string_view view_;
  std::string owned_;
  bool borrowed_ = false;
};

// Where a value sits, decided when it starts.
enum class place {
  top,           // the answer itself: must be an object
  top_member,    // a member of the answer object
  data_element,  // an element of the "data" list: an item or null
  item_member,   // a member of an item
  inside,        // anything nested deeper, or in members that are skipped
};

// Containers are tracked by depth, the number open around the current event: inside the answer
// object, inside the "data" list (or another member of the answer), inside an item.
constexpr std::size_t answer_depth = 1;
constexpr std::size_t data_depth = 2;
constexpr std::size_t item_depth = 3;

// Parser events in, qualifying items out.
class feed_handler : public core::json_syntax_handler {
 public:
  explicit feed_handler(const feed_filter& filter) : filter_(filter) {}

  bool on_object_begin(json::error_code& ec) {
    switch (where()) {
      case place::top:
        break;
      case place::top_member:
        if (top_key_is_data_) return refuse(ec);
        break;
      case place::data_element:
        start_item();
        break;
      case place::item_member:
        if (!take_container(false, ec)) return false;
        break;
      case place::inside:
        break;
    }
    ++depth_;
    return true;
  }

  bool on_object_end(std::size_t, json::error_code&) {
    --depth_;
    if (depth_ == data_depth && in_item_) {
      in_item_ = false;
      finish_item();
    }
    return true;
  }

  bool on_array_begin(json::error_code& ec) {
    switch (where()) {
      case place::top:
      case place::data_element:
        return refuse(ec);
      case place::top_member:
        if (top_key_is_data_) {
          // A later "data" key replaces an earlier one.
          in_data_ = true;
          data_seen_ = true;
          kept_.clear();
          qualifying_ = 0;
        }
        break;
      case place::item_member:
        if (!take_container(true, ec)) return false;
        break;
      case place::inside:
        break;
    }
    ++depth_;
    return true;
  }

  bool on_array_end(std::size_t size, json::error_code&) {
    --depth_;
    if (depth_ == item_depth && in_item_ && field_ == field::orders) item_.Orders = size;
    if (depth_ == answer_depth) in_data_ = false;
    return true;
  }

  bool on_key_part(json::string_view part, std::size_t, json::error_code&) {
    if (key_wanted()) key_.append(part.data(), part.size());
    return true;
  }

  bool on_key(json::string_view part, std::size_t, json::error_code&) {
    if (!key_wanted()) return true;
    std::string_view key(part.data(), part.size());
    if (!key_.empty()) {
      key_.append(key);
      key = key_;
    }
    if (depth_ == answer_depth) {
      top_key_is_data_ = is_data_key(key);
    } else {
      field_ = next_item_field(key);
    }
    key_.clear();
    return true;
  }

  bool on_string_part(json::string_view part, std::size_t, json::error_code& ec) {
    if (where() != place::item_member) return scalar_elsewhere(ec);
    const std::string_view piece(part.data(), part.size());
    if (field_ == field::received) {
      if (!in_string_) received_text_.clear();
      received_text_.append(piece);
    } else if (text_slot* target = text_target(); target != nullptr) {
      target->append(piece, !in_string_);
    } else if (field_ != field::entry && field_ != field::none) {
      return refuse(ec);
    }
    in_string_ = true;
    return true;
  }

  bool on_string(json::string_view part, std::size_t size, json::error_code& ec) {
    if (where() != place::item_member) return scalar_elsewhere(ec);
    const bool continued = std::exchange(in_string_, false);
    const std::string_view piece(part.data(), part.size());
    switch (field_) {
      case field::entry:
        item_.Entry = size == 0 ? entry_text::empty_string : entry_text::other;
        return true;
      case field::none:
        return true;
      case field::received:
        // Every item's time must be valid, whether or not the item qualifies.
        if (!continued) return take_received(piece, ec);
        received_text_.append(piece);
        return take_received(received_text_, ec);
      default:
        break;
    }
    text_slot* target = text_target();
    if (target == nullptr) return refuse(ec);
    // Only a whole text in the input can be borrowed: the parser's own buffer for texts with
    // escapes is reused by the next one.
    if (!continued && in_input(piece)) {
      target->borrow(piece);
    } else {
      target->append(piece, !continued);
    }
    return true;
  }

  bool on_number_part(json::string_view part, json::error_code&) {
    if (where() == place::item_member) number_.append(part.data(), part.size());
    return true;
  }

  bool on_int64(std::int64_t value, json::string_view part, json::error_code& ec) {
    if (where() != place::item_member) return scalar_elsewhere(ec);
    return take_number(number_text(part), ec, [&](std::int64_t& out) {
      out = value;
      return true;
    });
  }

  bool on_uint64(std::uint64_t, json::string_view part, json::error_code& ec) {
    // Only numbers beyond the signed range come here.
    if (where() != place::item_member) return scalar_elsewhere(ec);
    return take_number(number_text(part), ec, [](std::int64_t&) { return false; });
  }

  bool on_double(double value, json::string_view part, json::error_code& ec) {
    if (where() != place::item_member) return scalar_elsewhere(ec);
    const std::string_view text = number_text(part);
    const bool negative_zero = is_negative_zero(text, value);
    return take_number(text, ec, [&](std::int64_t& out) {
      out = 0;
      return negative_zero;
    });
  }

  bool on_bool(bool value, json::error_code& ec) {
    if (where() != place::item_member) return scalar_elsewhere(ec);
    switch (field_) {
      case field::upstream:
        item_.Upstream = value;
        return true;
      case field::entry:
        item_.Entry = entry_text::other;
        return true;
      case field::none:
        return true;
      default:
        return refuse(ec);
    }
  }

  bool on_null(json::error_code& ec) {
    // A null leaves its field as it was, and a null item is an empty one that never
    // qualifies; a null answer has no "data".
    if (where() == place::top) return refuse(ec);
    return true;
  }

  void on_input(std::string_view bytes) { input_ = bytes; }

  // The input is about to go away: what the current item borrowed from it is copied.
  void on_input_done() {
    for (text_slot* slot : texts()) slot->keep();
    input_ = {};
  }

  bool data_seen() const { return data_seen_; }
  std::size_t qualifying() const { return qualifying_; }
  std::vector<feed_item> take_kept() { return std::move(kept_); }

 private:
  place where() const {
    switch (depth_) {
      case 0:
        return place::top;
      case answer_depth:
        return place::top_member;
      case data_depth:
        return in_data_ ? place::data_element : place::inside;
      case item_depth:
        return in_item_ ? place::item_member : place::inside;
      default:
        return place::inside;
    }
  }

  bool in_input(std::string_view text) const {
    const std::less<const char*> before;
    return !before(text.data(), input_.data()) &&
           !before(input_.data() + input_.size(), text.data() + text.size());
  }

  // Services write every item's keys in the same order, so the key that came after the
  // previous one in the last item is tried first, with one comparison.
  field next_item_field(std::string_view key) {
    const field guess = next_field_[static_cast<std::size_t>(previous_field_)];
    const field found =
        guess != field::none && key == item_key_name(guess) ? guess : item_field(key);
    next_field_[static_cast<std::size_t>(previous_field_)] = found;
    previous_field_ = found;
    return found;
  }

  // Keys are read only where they name something: in the answer object and in items.
  bool key_wanted() const { return depth_ == answer_depth || (depth_ == item_depth && in_item_); }

  static bool refuse(json::error_code& ec) {
    ec = make_error_code(feed_errc::invalid_feed);
    return false;
  }

  // A string, number or boolean outside an item: wrong for the answer, for "data" and for a
  // list element; ignored anywhere else.
  bool scalar_elsewhere(json::error_code& ec) {
    number_.clear();
    const place at = where();
    if (at == place::top || at == place::data_element) return refuse(ec);
    if (at == place::top_member && top_key_is_data_) return refuse(ec);
    return true;
  }

  // An array or object as an item member: "orders" takes an array, "entry_id" anything.
  bool take_container(bool is_array, json::error_code& ec) {
    switch (field_) {
      case field::entry:
        item_.Entry = entry_text::other;
        return true;
      case field::none:
        return true;
      case field::orders:
        return is_array || refuse(ec);
      default:
        return refuse(ec);
    }
  }

  // Clears the item in place, so that its texts keep their buffers from item to item.
  void start_item() {
    for (text_slot* slot : texts()) slot->clear();
    item_.Orders = 0;
    item_.Entry = entry_text::absent;
    item_.ID = 0;
    item_.Member = 0;
    item_.Received = core::instant{};
    item_.Upstream = false;
    previous_field_ = field::none;
    in_item_ = true;
  }

  std::array<text_slot*, 6> texts() {
    return {&status_, &reason_, &name_, &text_, &chat_, &sender_};
  }

  text_slot* text_target() {
    switch (field_) {
      case field::status:
        return &status_;
      case field::reason:
        return &reason_;
      case field::name:
        return &name_;
      case field::text:
        return &text_;
      case field::chat:
        return &chat_;
      case field::sender:
        return &sender_;
      default:
        return nullptr;
    }
  }

  bool take_received(std::string_view text, json::error_code& ec) {
    auto parsed = core::parse_rfc3339(text);
    if (!parsed) return refuse(ec);
    item_.Received = *parsed;
    return true;
  }

  // The number's whole text: earlier parts were gathered in number_.
  std::string_view number_text(json::string_view last) {
    if (number_.empty()) return {last.data(), last.size()};
    number_.append(last.data(), last.size());
    return number_;
  }

  // `store` sets an integer field, or says the number does not fit one.
  template <class Store>
  bool take_number(std::string_view text, json::error_code& ec, Store store) {
    bool ok = true;
    switch (field_) {
      case field::id:
        ok = store(item_.ID);
        break;
      case field::member:
        ok = store(item_.Member);
        break;
      case field::entry:
        item_.Entry = text == "0" ? entry_text::zero : entry_text::other;
        break;
      case field::none:
        break;
      default:
        ok = false;
    }
    number_.clear();
    return ok || refuse(ec);
  }

  void finish_item() {
    // Status and reason are compared with valid texts, so they need no repair for that.
    item_.Status.assign(status_.value());
    item_.Reason.assign(reason_.value());
    if (!filter_.passes_plain_tests(item_)) return;
    // Short texts are compared, so their invalid bytes become U+FFFD as everywhere else; the
    // message text is left alone, since the writer makes the same replacement and an invalid
    // byte is never white space.
    take_valid_text(name_, item_.Name);
    take_valid_text(chat_, item_.Chat);
    take_valid_text(sender_, item_.Sender);
    item_.Text.assign(text_.value());
    if (!filter_.qualifies(item_)) return;
    ++qualifying_;
    // Past the batch limit the answer is a refusal, so further items need not be held.
    if (kept_.size() < max_feed_batch) kept_.push_back(item_);
  }

  static void take_valid_text(const text_slot& slot, std::string& out) {
    const std::string_view text = slot.value();
    if (core::is_valid_utf8(text)) {
      out.assign(text);
    } else {
      out = core::make_valid_utf8(text);
    }
  }

  const feed_filter& filter_;
  std::size_t depth_ = 0;
  bool top_key_is_data_ = false;
  bool in_data_ = false;
  bool in_item_ = false;
  bool in_string_ = false;
  bool data_seen_ = false;
  field field_ = field::none;
  // The item fields in the order of the last item: the one after each.
  std::array<field, item_keys.size() + 1> next_field_{};
  field previous_field_ = field::none;
  std::string key_;
  std::string number_;
  std::string received_text_;
  text_slot status_, reason_, name_, text_, chat_, sender_;
  // The bytes that the parser is reading now.
  std::string_view input_;
  feed_item item_;
  std::vector<feed_item> kept_;
  std::size_t qualifying_ = 0;
};

}  // namespace

struct feed_answer_decoder::impl {
  impl(const feed_filter& filter, std::size_t limit) : parser(limit, filter) {}
  core::json_first_value_parser<feed_handler> parser;
};

feed_answer_decoder::feed_answer_decoder(const feed_filter& filter, std::size_t limit)
    : impl_(std::make_unique<impl>(filter, limit)) {}
feed_answer_decoder::~feed_answer_decoder() = default;
feed_answer_decoder::feed_answer_decoder(feed_answer_decoder&&) noexcept = default;
feed_answer_decoder& feed_answer_decoder::operator=(feed_answer_decoder&&) noexcept = default;

// Every failure of the reading (not JSON, a refused type, no end within the limit, no memory
// for the parser) is an invalid feed to the route.
result<bool> feed_answer_decoder::feed(std::string_view chunk) {
  auto done = impl_->parser.feed(chunk);
  if (!done) {
    return result<bool>(boost::system::in_place_error, make_error_code(feed_errc::invalid_feed));
  }
  return *done;
}

result<std::vector<feed_item>> feed_answer_decoder::finish() {
  if (auto finished = impl_->parser.finish(); !finished) return feed_errc::invalid_feed;
  feed_handler& handler = impl_->parser.handler();
  if (!handler.data_seen()) return feed_errc::invalid_feed;
  if (handler.qualifying() > max_feed_batch) return feed_errc::batch_limit_exceeded;
  return handler.take_kept();
}

std::size_t feed_answer_decoder::qualifying_count() const {
  return impl_->parser.handler().qualifying();
}

}  // namespace clipboard_host::messages
