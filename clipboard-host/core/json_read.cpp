/*
 * Builds Boost.JSON values from text that arrives in chunks, and tests whether bytes are exactly
 * one value. The parser's events reach value_builder, which keeps a stack of open arrays and
 * objects; a finished value goes into the container on top, or becomes the result when none is
 * open. json_value_reader wraps the parser and builder, and read_first_json_value runs it over a
 * whole text. The strict test builds no value and uses a bare syntax handler instead.
 */
#include "clipboard-host/core/json_read.hpp"

#include "clipboard-host/core/json_first_value_parser.hpp"
#include "clipboard-host/core/json_syntax_handler.hpp"
#include "clipboard-host/core/text.hpp"

#include <string>
#include <utility>
#include <vector>

namespace clipboard_host::core {
namespace {

namespace json = boost::json;
using json::string_view;

// Hands out the collected text, moved if it is valid and repaired if not. The clear matters in
// both cases: the next key or string appends to the same buffer.
std::string take_valid_utf8(std::string& text) {
  std::string out = is_valid_utf8(text) ? std::move(text) : make_valid_utf8(text);
  text.clear();
  return out;
}

// Builds the value from parser events. Boost's own builder keeps the first position of a
// repeated key, which would let an earlier case variant win over a later one.
class value_builder : public json_syntax_handler {
 public:
  bool on_array_begin(json::error_code&) {
    frames_.emplace_back().is_object = false;
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    json::value array(std::move(frames_.back().items));
    // Popped before add, so that the array lands in its parent, or in result_ when it was the
    // outermost value.
    frames_.pop_back();
    add(std::move(array));
    return true;
  }
  bool on_object_begin(json::error_code&) {
    frames_.emplace_back().is_object = true;
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    json::value object = build_object(frames_.back().members);
    frames_.pop_back();
    add(std::move(object));
    return true;
  }

  bool on_key_part(string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_key(string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    // The key waits in its own frame until add pairs it with the value. A nested object in between
    // has a frame of its own and cannot overwrite it.
    frames_.back().key = take_valid_utf8(text_);
    return true;
  }
  bool on_string_part(string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(string_view part, std::size_t, json::error_code&) {
    text_.append(part.data(), part.size());
    const std::string text = take_valid_utf8(text_);
    add(json::value(json::string_view(text)));
    return true;
  }

  bool on_int64(std::int64_t i, string_view, json::error_code&) { return add(json::value(i)); }
  bool on_uint64(std::uint64_t u, string_view, json::error_code&) { return add(json::value(u)); }
  bool on_double(double d, string_view, json::error_code&) { return add(json::value(d)); }
  bool on_bool(bool b, json::error_code&) { return add(json::value(b)); }
  bool on_null(json::error_code&) { return add(json::value(nullptr)); }

  // Moves the value out, so it is good for one call, after the parser's finish has succeeded.
  json::value release() { return std::move(result_); }

 private:
  struct frame {
    bool is_object = false;
    json::array items;
    std::vector<std::pair<std::string, json::value>> members;
    std::string key;
  };

  // Returns true on every path, so that the scalar events can pass it on as their signal to
  // continue.
  bool add(json::value value) {
    if (frames_.empty()) {
      result_ = std::move(value);
    } else if (frames_.back().is_object) {
      frames_.back().members.emplace_back(std::move(frames_.back().key), std::move(value));
    } else {
      frames_.back().items.push_back(std::move(value));
    }
    return true;
  }

  // Members are collected first and turned into an object only at its end, where repeated keys are
  // settled.
  static json::value build_object(std::vector<std::pair<std::string, json::value>>& members) {
    json::object object;
    object.reserve(members.size());
    for (auto& [key, value] : members) {
      auto [position, inserted] = object.emplace(key, std::move(value));
      if (!inserted) {
        // emplace leaves `value` untouched when the key exists.
        object.stable_erase(position);
        // Added again at the end: {"a":1,"b":2,"a":3} becomes b:2, a:3. stable_erase keeps the
        // order of the other members, which a plain erase would not.
        object.emplace(key, std::move(value));
      }
    }
    return json::value(std::move(object));
  }

  std::vector<frame> frames_;
  std::string text_;
  json::value result_;
};

}  // namespace

struct json_value_reader::impl {
  explicit impl(std::size_t limit) : parser(limit) {}
  json_first_value_parser<value_builder> parser;
};

json_value_reader::json_value_reader(std::size_t limit) : impl_(std::make_unique<impl>(limit)) {}
// Defaulted here, where impl is complete, because unique_ptr needs the full type to delete it.
json_value_reader::~json_value_reader() = default;
json_value_reader::json_value_reader(json_value_reader&&) noexcept = default;
json_value_reader& json_value_reader::operator=(json_value_reader&&) noexcept = default;

result<bool> json_value_reader::feed(std::string_view chunk) { return impl_->parser.feed(chunk); }

result<boost::json::value> json_value_reader::finish() {
  if (auto finished = impl_->parser.finish(); !finished) return finished.error();
  return impl_->parser.handler().release();
}

result<boost::json::value> read_first_json_value(std::string_view text, std::size_t limit) {
  json_value_reader reader(limit);
  // Whether the value is already complete does not matter here. For the text 12 the parser still
  // waits for more digits, and finish is what ends the number.
  if (auto fed = reader.feed(text); !fed) return fed.error();
  return reader.finish();
}

bool is_single_json_value(std::string_view bytes) {
  json_surrogate_repair repair;
  std::string repaired(repair.repair(bytes));
  repaired += repair.flush();

  json::basic_parser<json_syntax_handler> parser(json_reader_options());
  json::error_code ec;
  // With `more` false the parser consumes trailing white space and stops at anything else.
  const std::size_t used = parser.write_some(false, repaired.data(), repaired.size(), ec);
  // All three tests count: for "1 2" the first value ends without error, but used is 2 of 3 bytes.
  return !ec && parser.done() && used == repaired.size();
}

}  // namespace clipboard_host::core
