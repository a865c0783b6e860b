// `inboxEvents`, the route P + "inbox-events": server-sent events that tell each committed change
// of the inbox, so that every open window reads again what another one changed.
#pragma once

#include "clipboard-host/messages/inbox_changes.hpp"
#include "clipboard-host/messages/inbox_store.hpp"
#include "clipboard-host/server/event_stream.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace clipboard_host::messages {

struct inbox_events_settings {
  // A comment line after this long without an event.
  std::chrono::milliseconds keep_alive{15000};
  // Event streams open at once; more are answered 503.
  std::size_t max_streams = 8;
};

// One event: "data: " and {"change": N, "what": "messages" | "watch"}, then a blank line. N is
// the counter's value at that kind's last change.
std::string inbox_event(std::int64_t change, inbox_change what);

class inboxEvents {
 public:
  explicit inboxEvents(std::shared_ptr<inbox_store> store, inbox_events_settings settings = {});

  // 200 "text/event-stream" whose first events name both kinds (so that a window opening the
  // stream reads both once) and whose next ones follow each change, several changes of one kind
  // told together as one; 503 when `max_streams` streams are open already.
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

 private:
  std::shared_ptr<inbox_store> store_;
  inbox_events_settings settings_;
  server::stream_bound bound_;
};

}  // namespace clipboard_host::messages
