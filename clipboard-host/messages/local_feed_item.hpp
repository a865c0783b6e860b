// One item of the feed service's list as the relay holds it, and the ten tests that decide
// whether it becomes a message for the page.
#pragma once

#include "clipboard-host/core/timestamp.hpp"
#include "clipboard-host/messages/local_feed_request.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace clipboard_host::messages {

// At most this many messages in one answer.
inline constexpr std::size_t max_local_feed_batch = 100;

inline constexpr std::string_view feed_failed_status = "failed";
inline constexpr std::string_view feed_waiting_reason = "等待自动解析";

// What the raw JSON text of "entry_id" is, as far as the tests care: only an absent value, the
// empty string "" and the single digit 0 leave an item without an entry.
enum class entry_text { absent, empty_string, zero, other };

struct feed_item {
  std::string Status;
  std::string Reason;
  // Number of elements of "orders"; its values themselves are never looked at.
  std::size_t Orders = 0;
  entry_text Entry = entry_text::absent;
  std::int64_t ID = 0;
  std::int64_t Member = 0;
  std::string Name;
  std::string Text;
  std::string Chat;
  std::string Sender;
  // The zero instant when absent: earlier than any "since".
  core::instant Received;
  bool Upstream = false;
};

// The ten tests, for one request's "since" (and "until", when given) and direct names.
class feed_filter {
 public:
  feed_filter(std::int64_t since, direct_name_set names,
              std::optional<std::int64_t> until = std::nullopt);

  // True when the item passes every test. Each test looks at this item alone, so filtering
  // may happen before the items are sorted.
  bool qualifies(const feed_item& item) const;

  // The tests of status, reason, orders, entry, time and upstream: an item that fails them
  // fails qualifies() whatever its other texts hold. Status and reason are compared with valid
  // texts, so the outcome is the same before and after their invalid bytes are replaced.
  bool passes_plain_tests(const feed_item& item) const;

 private:
  std::int64_t since_;
  direct_name_set names_;
  std::optional<std::int64_t> until_;
};

}  // namespace clipboard_host::messages
