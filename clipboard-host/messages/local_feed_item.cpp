#include "clipboard-host/messages/local_feed_item.hpp"

#include "clipboard-host/core/text.hpp"

#include <utility>

namespace clipboard_host::messages {

feed_filter::feed_filter(std::int64_t since, direct_name_set names,
                         std::optional<std::int64_t> until)
    : since_(since), names_(std::move(names)), until_(until) {}

bool feed_filter::passes_plain_tests(const feed_item& item) const {
  return item.Status == feed_failed_status && item.Reason == feed_waiting_reason &&
         item.Orders == 0 && item.Entry != entry_text::other &&
         // An absent time is year 1, which no "since" of at least 1 reaches.
         item.Received.unix_milliseconds() >= since_ &&
         (!until_ || item.Received.unix_milliseconds() < *until_) && !item.Upstream;
}

bool feed_filter::qualifies(const feed_item& item) const {
  constexpr std::string_view group_suffix = "@chatroom";
  // The cheap tests that most items fail come first; all ten must pass, so their order does
  // not change the outcome.
  return passes_plain_tests(item) && names_.contains(item.Name) && !item.Chat.empty() &&
         item.Chat == item.Sender && !item.Chat.ends_with(group_suffix) && item.ID >= 1 &&
         item.Member >= 1 && !core::is_blank(item.Text);
}

}  // namespace clipboard_host::messages
