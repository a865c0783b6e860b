#include "clipboard-host/messages/feed_answer_decoder.hpp"

#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/core/json_record_decoder.hpp"
#include "clipboard-host/core/text.hpp"
#include "clipboard-host/core/timestamp.hpp"
#include "clipboard-host/messages/local_feed_errc.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace clipboard_host::messages {
namespace {

// An item as it is read: its texts point into the answer while they can, and are copied or
// checked only once the item passes the plain tests, which most items fail.
struct item_view {
  core::json_text Status;
  core::json_text Reason;
  core::json_array_size Orders;
  entry_text Entry = entry_text::absent;
  std::int64_t ID = 0;
  std::int64_t Member = 0;
  core::json_text Name;
  core::json_text Text;
  core::json_text Chat;
  core::json_text Sender;
  core::instant Received;
  bool Upstream = false;
};

}  // namespace
}  // namespace clipboard_host::messages

// "entry_id" is any value, of which only its raw text matters: the empty string and the single
// digit 0 are no entry; any other value is one.
template <>
struct clipboard_host::core::json_leaf<clipboard_host::messages::entry_text> {
  using entry_text = clipboard_host::messages::entry_text;
  static result<void> on_text(entry_text& out, std::string_view text) {
    out = text.empty() ? entry_text::empty_string : entry_text::other;
    return {};
  }
  static result<void> on_number(entry_text& out, const json_number& number) {
    out = number.literal == "0" ? entry_text::zero : entry_text::other;
    return {};
  }
  static result<void> on_bool(entry_text& out, bool) {
    out = entry_text::other;
    return {};
  }
  static result<void> on_container(entry_text& out, bool) {
    out = entry_text::other;
    return {};
  }
};

namespace clipboard_host::messages {
namespace {

// The item keys that the relay reads; every other key of an item is skipped.
const core::json_record<item_view> item_json{
    {"status", &item_view::Status},        {"fail_reason", &item_view::Reason},
    {"orders", &item_view::Orders},        {"entry_id", &item_view::Entry},
    {"raw_msg_id", &item_view::ID},        {"member_id", &item_view::Member},
    {"member_name", &item_view::Name},     {"raw_text", &item_view::Text},
    {"chat_wxid", &item_view::Chat},       {"sender_wxid", &item_view::Sender},
    {"received_at", &item_view::Received}, {"is_upstream", &item_view::Upstream},
};

// The "data" list: each item is tested as it ends and only the qualifying ones are held.
class item_filter final : public core::json_each<item_view> {
 public:
  void set_filter(const feed_filter& filter) noexcept { filter_ = &filter; }

  // A later "data" list replaces an earlier one.
  void on_list() override {
    seen_ = true;
    kept_.clear();
    qualifying_ = 0;
  }

  result<void> on_item(item_view& item) override {
    // Status and reason are compared with valid texts, so they need no repair for that.
    candidate_.Status.assign(item.Status.view());
    candidate_.Reason.assign(item.Reason.view());
    candidate_.Orders = item.Orders.value;
    candidate_.Entry = item.Entry;
    candidate_.ID = item.ID;
    candidate_.Member = item.Member;
    candidate_.Received = item.Received;
    candidate_.Upstream = item.Upstream;
    if (!filter_->passes_plain_tests(candidate_)) return {};
    // Short texts are compared, so their invalid bytes become U+FFFD as everywhere else; the
    // message text is left alone, since the writer makes the same replacement and an invalid
    // byte is never white space.
    take_valid_text(item.Name, candidate_.Name);
    take_valid_text(item.Chat, candidate_.Chat);
    take_valid_text(item.Sender, candidate_.Sender);
    candidate_.Text.assign(item.Text.view());
    if (!filter_->qualifies(candidate_)) return {};
    ++qualifying_;
    // Past the batch limit the answer is a refusal, so further items need not be held.
    if (kept_.size() < max_local_feed_batch) kept_.push_back(candidate_);
    return {};
  }

  bool seen() const noexcept { return seen_; }
  std::size_t qualifying() const noexcept { return qualifying_; }
  std::vector<feed_item> take_kept() { return std::move(kept_); }

 private:
  static void take_valid_text(const core::json_text& text, std::string& out) {
    if (core::is_valid_utf8(text.view())) {
      out.assign(text.view());
    } else {
      out = core::make_valid_utf8(text.view());
    }
  }

  const feed_filter* filter_ = nullptr;
  bool seen_ = false;
  // The item being tested, reused so that its texts keep their buffers.
  feed_item candidate_;
  std::vector<feed_item> kept_;
  std::size_t qualifying_ = 0;
};

struct feed_answer {
  item_filter Data;
};

const core::json_record<feed_answer> answer_json{
    {"data", &feed_answer::Data, item_json},
};

}  // namespace

struct feed_answer_decoder::impl {
  impl(const feed_filter& filter, std::size_t limit)
      : answer(with_filter(filter)), stream(answer_json, &answer, {.limit = limit}) {}

  static feed_answer with_filter(const feed_filter& filter) {
    feed_answer answer;
    answer.Data.set_filter(filter);
    return answer;
  }

  feed_answer answer;
  core::json_record_stream stream;
};

feed_answer_decoder::feed_answer_decoder(const feed_filter& filter, std::size_t limit)
    : impl_(std::make_unique<impl>(filter, limit)) {}
feed_answer_decoder::~feed_answer_decoder() = default;
feed_answer_decoder::feed_answer_decoder(feed_answer_decoder&&) noexcept = default;
feed_answer_decoder& feed_answer_decoder::operator=(feed_answer_decoder&&) noexcept = default;

// Every failure of the reading (not JSON, a refused type, no end within the limit, no memory
// for the parser) is an invalid feed to the route.
result<bool> feed_answer_decoder::feed(std::string_view chunk) {
  auto done = impl_->stream.feed(chunk);
  if (!done) {
    return result<bool>(boost::system::in_place_error,
                        make_error_code(local_feed_errc::invalid_feed));
  }
  return *done;
}

result<std::vector<feed_item>> feed_answer_decoder::finish() {
  if (auto finished = impl_->stream.finish(); !finished) return local_feed_errc::invalid_feed;
  item_filter& items = impl_->answer.Data;
  if (!items.seen()) return local_feed_errc::invalid_feed;
  if (items.qualifying() > max_local_feed_batch) return local_feed_errc::batch_limit_exceeded;
  return items.take_kept();
}

std::size_t feed_answer_decoder::qualifying_count() const {
  return impl_->answer.Data.qualifying();
}

}  // namespace clipboard_host::messages
