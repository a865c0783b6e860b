/*
 * Sorts the items by time, then passes them through one JSON writer, with write_record adding a
 * complete object per item inside the open "messages" array.
 */
#include "clipboard-host/messages/local_feed_batch.hpp"

#include "clipboard-host/core/json_write.hpp"

#include <algorithm>
#include <string>

namespace clipboard_host::messages {
namespace {

void write_record(core::json_writer& out, const feed_item& item) {
  std::string account = "vorlinn-";
  account += std::to_string(item.Member);
  // Chat and number together form the id: chat "abc" with ID 42 gives "abc.42".
  std::string id = item.Chat;
  id += '.';
  id += std::to_string(item.ID);

  out.begin_object();
  out.key("account").string(account);
  out.key("conversation").string(item.Name);
  // The same name serves for both fields: feed_filter lets through only items whose chat equals
  // their sender.
  out.key("sender").string(item.Name);
  out.key("id").string(id);
  out.key("kind").string("direct");
  out.key("text").string(item.Text);
  out.key("created").integer(item.Received.unix_milliseconds());
  out.end_object();
}

}  // namespace

std::string write_local_feed_batch(std::vector<feed_item> items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const feed_item& a, const feed_item& b) { return a.Received < b.Received; });
  core::json_writer out;
  out.begin_object().key("messages").begin_array();
  for (const auto& item : items) write_record(out, item);
  out.end_array().key("status").string("ok").end_object();
  return out.take_answer();
}

}  // namespace clipboard_host::messages
