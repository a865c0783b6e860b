/*
 * Turns the JSON body of a recognition request, fed in chunks, into a prepared request without
 * holding the parsed document as a tree. Parser events pass through a handler that tracks depth
 * and acts on the members directly inside the top-level object. Short texts are collected in
 * memory, while image text goes piece by piece to a body builder, which numbers each image it is
 * given. Nothing is judged until the input ends: finishing then settles repeated keys, checks the
 * record, and completes the body with the model and the chosen image. Chunks must therefore be fed
 * first and finish called once, last, since it moves the handler's contents out.
 */
#include "clipboard-host/recognition/recognition_body.hpp"

#include "clipboard-host/core/json_first_value_parser.hpp"
#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/core/json_syntax_handler.hpp"
#include "clipboard-host/core/text.hpp"
#include "clipboard-host/recognition/errc.hpp"

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace clipboard_host::recognition {
namespace {

namespace json = boost::json;

enum class field { none, base, model, key, image };

field field_of(std::string_view key) {
  // The record's JSON keys, matched as the record table matches them.
  constexpr std::array<std::pair<std::string_view, field>, 4> fields = {{
      {"base", field::base},
      {"model", field::model},
      {"key", field::key},
      {"image", field::image},
  }};
  for (const auto& [name, which] : fields) {
    if (core::json_key_matches(key, name)) return which;
  }
  return field::none;
}

// Valid text is moved through without a copy; other text is replaced by a repaired one.
std::string valid_utf8(std::string&& text) {
  return core::is_valid_utf8(text) ? std::move(text) : core::make_valid_utf8(text);
}

// One member of the top-level object whose key names a field of the record.
struct member {
  std::string key;
  // Starts as wrong_type, so a member counts as text or null only once such a value has been seen.
  field which = field::none;
  enum { text, null, wrong_type } kind = wrong_type;
  std::string value;      // the text of base, model or key
  std::size_t image = 0;  // the builder's number for an image text
  bool replaced = false;  // a later member has the same key
};

// Parser events to record members; the image's pieces go to the body builder as they come.
class request_handler : public core::json_syntax_handler {
 public:
  explicit request_handler(std::size_t expected_bytes) : body_(expected_bytes) {}

  bool on_object_begin(error_code&) {
    if (depth_ == 0) top_is_object_ = true;
    // Must run before the depth grows: in_members() holds at depth 1, so after the increment the
    // member owning this object would go unrecorded. For {"model":{"key":"x"}}, model is kept as
    // wrong_type at depth 1, and the inner key is skipped at depth 2.
    value_of_wrong_type();
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(error_code&) {
    value_of_wrong_type();
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    --depth_;
    return true;
  }

  bool on_key_part(string_view part, std::size_t, error_code&) {
    if (in_members()) key_.append(part.data(), part.size());
    return true;
  }
  bool on_key(string_view part, std::size_t, error_code&) {
    if (!in_members()) return true;
    key_.append(part.data(), part.size());
    // Checked on the whole key, since a character's bytes may be split between two parts.
    std::string key = valid_utf8(std::move(key_));
    key_.clear();
    const field which = field_of(key);
    // An unknown key leaves no pending member, so its value passes without being recorded,
    // whatever its type.
    pending_.reset();
    if (which == field::none) return true;
    pending_.emplace();
    pending_->key = std::move(key);
    pending_->which = which;
    return true;
  }

  bool on_string_part(string_view part, std::size_t, error_code&) {
    string_piece(part);
    return true;
  }
  bool on_string(string_view part, std::size_t, error_code&) {
    // Runs even for an empty last part, so "image":"" still begins an image before end_image()
    // closes it.
    string_piece(part);
    if (!pending_ || !in_members()) return true;
    member& m = *pending_;
    m.kind = member::text;
    if (m.which == field::image) {
      body_.end_image();
      image_open_ = false;
    } else {
      m.value = valid_utf8(std::move(text_));
      text_.clear();
    }
    keep_pending();
    return true;
  }

  bool on_int64(std::int64_t, string_view, error_code&) { return scalar(); }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return scalar(); }
  bool on_double(double, string_view, error_code&) { return scalar(); }
  bool on_bool(bool, error_code&) { return scalar(); }
  bool on_null(error_code&) {
    if (pending_ && in_members()) {
      pending_->kind = member::null;
      keep_pending();
    }
    return true;
  }

  // The record as decoding the parsed value would fill it: members of one key keep only the
  // last; a member of the wrong type fails; a null leaves its field as it is.
  result<prepared_request> finish() && {
    if (!top_is_object_) return errc::invalid_body;
    recognition_request record;
    std::optional<std::size_t> image;
    for (const member& m : members_) {
      // Skipped before the type check, so {"model":5,"model":"a"} is accepted with "a", while the
      // reverse order fails.
      if (m.replaced) continue;
      if (m.kind == member::wrong_type) return errc::invalid_body;
      if (m.kind == member::null) continue;
      switch (m.which) {
        case field::base:
          record.Base = m.value;
          break;
        case field::model:
          record.Model = m.value;
          break;
        case field::key:
          record.Key = m.value;
          break;
        case field::image:
          image = m.image;
          break;
        case field::none:
          break;
      }
    }
    // An image replaced by a later one has still been given to the builder; the number picks the
    // one that counts.
    if (image) record.Image.text = body_.written_image(*image);
    auto checked = check_recognition_record(record);
    if (!checked) return checked.error();
    // The checks passed, so the image is there.
    return prepared_request{std::move(checked->endpoint), std::move(checked->key),
                            std::move(body_).finish(checked->model, *image)};
  }

 private:
  // Inside the top-level object, not in a value nested in it.
  bool in_members() const { return top_is_object_ && depth_ == 1; }

  void string_piece(string_view part) {
    if (!pending_ || !in_members()) return;
    if (pending_->which != field::image) {
      text_.append(part.data(), part.size());
      return;
    }
    // Opens one image per string: later parts append to it until on_string closes it.
    if (!image_open_) {
      pending_->image = body_.begin_image();
      image_open_ = true;
    }
    body_.append_image(std::string_view(part.data(), part.size()));
  }

  bool scalar() {
    value_of_wrong_type();
    return true;
  }

  void value_of_wrong_type() {
    if (!pending_ || !in_members()) return;
    pending_->kind = member::wrong_type;
    keep_pending();
  }

  void keep_pending() {
    // Keys are compared by their full text. For a second "model" after one member, the map gives
    // index 0, member 0 is marked replaced, and the index becomes 1, where the push below puts the
    // new one. The key is copied into the map before the member is moved.
    auto [last, inserted] = last_of_key_.try_emplace(pending_->key, members_.size());
    if (!inserted) {
      members_[last->second].replaced = true;
      last->second = members_.size();
    }
    members_.push_back(std::move(*pending_));
    // Ends the member, so values nested in it and the next key cannot alter what was recorded.
    pending_.reset();
  }

  completion_body_builder body_;
  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  bool image_open_ = false;
  std::string key_;
  std::string text_;
  std::optional<member> pending_;
  std::vector<member> members_;
  std::unordered_map<std::string, std::size_t> last_of_key_;
};

}  // namespace

struct recognition_body_reader::impl {
  impl(std::size_t limit, std::size_t expected_bytes) : parser(limit, expected_bytes) {}
  core::json_first_value_parser<request_handler> parser;
};

recognition_body_reader::recognition_body_reader(std::size_t limit, std::size_t expected_bytes)
    : impl_(std::make_unique<impl>(limit, expected_bytes)) {}

// Defined here, where impl is complete, as the unique_ptr needs to delete it.
recognition_body_reader::~recognition_body_reader() = default;

result<bool> recognition_body_reader::feed(std::string_view chunk) {
  auto fed = impl_->parser.feed(chunk);
  if (!fed) return result<bool>(boost::system::in_place_error, errc::invalid_body);
  return *fed;
}

result<prepared_request> recognition_body_reader::finish() {
  if (auto finished = impl_->parser.finish(); !finished) return errc::invalid_body;
  return std::move(impl_->parser.handler()).finish();
}

}  // namespace clipboard_host::recognition
