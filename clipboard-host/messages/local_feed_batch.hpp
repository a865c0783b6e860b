// The feed route's answer: the qualifying items as message records in one message batch.
#pragma once

#include "clipboard-host/messages/local_feed_item.hpp"

#include <string>
#include <vector>

namespace clipboard_host::messages {

// Sorts the items by "received_at", oldest first and keeping the feed's order among equal
// times, and writes {"messages":[records],"status":"ok"} with the final newline.
std::string write_local_feed_batch(std::vector<feed_item> items);

}  // namespace clipboard_host::messages
