// Decodes the feed service's answer while it arrives: every item's types are checked, but only
// the items that pass the tests are held, so memory stays small however long the list is.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/messages/local_feed_item.hpp"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace clipboard_host::messages {

// The feed answer's first value must end within this many bytes (24 MiB).
inline constexpr std::size_t feed_answer_limit = 25'165'824;

class feed_answer_decoder {
 public:
  // `filter` must outlive the decoder.
  explicit feed_answer_decoder(const feed_filter& filter, std::size_t limit = feed_answer_limit);
  ~feed_answer_decoder();
  feed_answer_decoder(feed_answer_decoder&&) noexcept;
  feed_answer_decoder& operator=(feed_answer_decoder&&) noexcept;

  // Feeds the next chunk of the body. Returns true once the answer's value is complete: stop
  // feeding then; the rest is not examined. Errors: local_feed_errc::invalid_feed (not JSON, a
  // value of the wrong type anywhere, no end within the limit). After an error every call repeats
  // it.
  result<bool> feed(std::string_view chunk);

  // Ends the body and gives the qualifying items in the feed's order. Errors:
  // local_feed_errc::invalid_feed (the value is incomplete, or has no "data" list, or an earlier
  // error), local_feed_errc::batch_limit_exceeded (more than max_local_feed_batch items qualified).
  result<std::vector<feed_item>> finish();

  // How many items of the current "data" list have passed the tests so far.
  std::size_t qualifying_count() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace clipboard_host::messages
