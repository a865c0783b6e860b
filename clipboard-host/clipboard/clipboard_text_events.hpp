// `clipboardTextEvents`, the route P + "text-events": server-sent events that carry the
// clipboard's text and sequence number, as the text route answers them, each time they change.
#pragma once

#include "clipboard-host/clipboard/clipboard_changes.hpp"
#include "clipboard-host/clipboard/read_clipboard_text.hpp"
#include "clipboard-host/platform/clipboard.hpp"
#include "clipboard-host/server/event_stream.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace clipboard_host::clipboard {

struct clipboard_events_settings {
  // After this long without an event the clipboard is read again (a change the watch missed is
  // sent then), and otherwise a comment line is sent, so that a peer that has gone is noticed by
  // the failed write.
  std::chrono::milliseconds keep_alive{15000};
  // Event streams open at once; more are answered 503, so that one peer cannot hold many.
  std::size_t max_streams = 8;
};

// One event: "data: " and the JSON object {"text": ..., "sequence": ...} (the sequence null when
// the system keeps none), then a blank line.
std::string clipboard_event(const sequenced_text& read);

class clipboardTextEvents {
 public:
  clipboardTextEvents(std::shared_ptr<platform::clipboard_backend> backend,
                      std::shared_ptr<clipboard_changes> changes,
                      clipboard_events_settings settings = {});

  // 200 "text/event-stream" whose first event is the current text and whose next ones follow
  // each change; 503 "Clipboard unavailable" when the clipboard cannot be watched, and when
  // `max_streams` streams are open already.
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

 private:
  std::shared_ptr<platform::clipboard_backend> backend_;
  std::shared_ptr<clipboard_changes> changes_;
  clipboard_events_settings settings_;
  server::stream_bound bound_;
};

}  // namespace clipboard_host::clipboard
