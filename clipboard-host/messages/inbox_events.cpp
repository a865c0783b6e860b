#include "clipboard-host/messages/inbox_events.hpp"

#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/this_coro.hpp>

#include <optional>
#include <utility>

namespace clipboard_host::messages {
namespace {

namespace asio = boost::asio;
namespace http = server::http;

// One stream's state, owned by its producer.
struct event_stream {
  std::chrono::milliseconds keep_alive;
  std::shared_ptr<server::stream_wake> wake;
  // Kept alive for the subscription, which is destroyed first.
  std::shared_ptr<inbox_changes> changes;
  server::change_subscribers::subscription subscription;
  server::stream_bound::place place;
  // What this page was last told; nothing before the first events.
  std::optional<inbox_changes::last_changes> told;

  asio::awaitable<std::optional<std::string>> next() {
    for (;;) {
      const auto woken = co_await wake->wait(keep_alive);
      // The page hung up or the server closes: the connection stops asking.
      if (woken == server::stream_wake::outcome::cancelled) co_return std::nullopt;
      if (woken == server::stream_wake::outcome::quiet) {
        co_return std::string(server::keep_alive_event);
      }
      const auto last = changes->last();
      std::string events;
      if (!told || last.messages != told->messages) {
        events += inbox_event(last.messages, inbox_change::messages);
      }
      if (!told || last.watch != told->watch)
        events += inbox_event(last.watch, inbox_change::watch);
      told = last;
      if (!events.empty()) co_return events;
    }
  }
};

}  // namespace

std::string inbox_event(std::int64_t change, inbox_change what) {
  core::json_writer json;
  json.begin_object().key("change").integer(change).key("what").string(inbox_change_word(what));
  json.end_object();
  return server::event_data(json.text());
}

inboxEvents::inboxEvents(std::shared_ptr<inbox_store> store, inbox_events_settings settings)
    : store_(std::move(store)), settings_(settings), bound_(settings_.max_streams) {}

boost::asio::awaitable<server::response> inboxEvents::operator()(const server::request&,
                                                                 server::request_body&) const {
  auto place = bound_.take();
  if (!place) {
    co_return server::error_answer(http::status::service_unavailable,
                                   server::service_unavailable_text);
  }
  // Woken at the start, so that the first events go out at once.
  auto wake = std::make_shared<server::stream_wake>(co_await asio::this_coro::executor, true);
  auto changes = store_->changes();
  // Subscribing only takes a lock held for a map's insert: no wait for the I/O thread.
  auto subscription = changes->subscribe(server::stream_wake::waker(wake));
  auto stream = std::make_shared<event_stream>(
      event_stream{settings_.keep_alive, wake, std::move(changes), std::move(subscription),
                   std::move(*place), std::nullopt});
  server::response answer;
  answer.headers.set(http::field::content_type, "text/event-stream");
  answer.stream = [stream]() { return stream->next(); };
  co_return answer;
}

}  // namespace clipboard_host::messages
