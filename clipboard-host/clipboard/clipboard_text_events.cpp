#include "clipboard-host/clipboard/clipboard_text_events.hpp"

#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"

#include <boost/asio/this_coro.hpp>

#include <optional>
#include <utility>

namespace clipboard_host::clipboard {
namespace {

namespace asio = boost::asio;
namespace http = server::http;

// One stream's state, owned by its producer.
struct event_stream {
  std::shared_ptr<platform::clipboard_backend> backend;
  server::blocking_work_runner& runner;
  std::chrono::milliseconds keep_alive;
  std::shared_ptr<server::stream_wake> wake;
  std::optional<std::uint32_t> last_sequence;
  std::string last_event;
  clipboard_changes::subscription subscription;
  server::stream_bound::place place;

  asio::awaitable<std::optional<std::string>> next() {
    for (;;) {
      const auto woken = co_await wake->wait(keep_alive);
      // The page hung up or the server closes: the connection stops asking.
      if (woken == server::stream_wake::outcome::cancelled) co_return std::nullopt;
      const bool quiet = woken == server::stream_wake::outcome::quiet;
      auto read = [backend = backend.get()] { return read_unchanged_text(*backend); };
      auto text = co_await server::run_blocking(runner, read);
      // A quiet spell ends with a look at the clipboard too, so that a change the watch missed
      // (its display connection broke) is sent late rather than never. A change during the read
      // is told again by the watch; an unreadable clipboard waits for the next change, as the
      // page's last text stays on screen.
      if (text) {
        if (auto event = new_event(*text)) co_return event;
      }
      if (quiet) co_return std::string(server::keep_alive_event);
    }
  }

  // The event for `text`, or none when the page has it already: the same change told twice,
  // or a change back to the same text without a counter.
  std::optional<std::string> new_event(const sequenced_text& text) {
    auto event = clipboard_event(text);
    if (text.sequence != 0 && last_sequence == text.sequence) return std::nullopt;
    if (text.sequence == 0 && event == last_event) return std::nullopt;
    last_sequence = text.sequence;
    last_event = event;
    return event;
  }
};

}  // namespace

std::string clipboard_event(const sequenced_text& read) {
  core::json_writer json;
  json.begin_object().key("text").string(read.text).key("sequence");
  if (read.sequence != 0) {
    json.integer(read.sequence);
  } else {
    json.null();
  }
  json.end_object();
  return server::event_data(json.text());
}

clipboardTextEvents::clipboardTextEvents(std::shared_ptr<platform::clipboard_backend> backend,
                                         std::shared_ptr<clipboard_changes> changes,
                                         clipboard_events_settings settings)
    : backend_(std::move(backend)),
      changes_(std::move(changes)),
      settings_(settings),
      bound_(settings_.max_streams) {}

boost::asio::awaitable<server::response> clipboardTextEvents::operator()(
    const server::request&, server::request_body& body) const {
  auto place = bound_.take();
  if (!place) co_return server::error_answer(http::status::service_unavailable, unavailable_text);
  // Woken at the start, so that the first event is the current text.
  auto wake = std::make_shared<server::stream_wake>(co_await asio::this_coro::executor, true);
  // The first stream starts the watch, which waits on the system (a display connection's round
  // trips): on a thread of its own, as every wait of a handler.
  auto subscribe = [changes = changes_.get(), wake = server::stream_wake::waker(wake)] {
    return changes->subscribe(wake);
  };
  auto subscribed = co_await server::run_blocking(body, subscribe);
  if (!subscribed) {
    co_return server::error_answer(http::status::service_unavailable, unavailable_text);
  }
  auto stream = std::make_shared<event_stream>(event_stream{backend_,
                                                            body.executor(),
                                                            settings_.keep_alive,
                                                            wake,
                                                            {},
                                                            {},
                                                            std::move(*subscribed),
                                                            std::move(*place)});
  server::response answer;
  answer.headers.set(http::field::content_type, "text/event-stream");
  answer.stream = [stream]() { return stream->next(); };
  co_return answer;
}

}  // namespace clipboard_host::clipboard
