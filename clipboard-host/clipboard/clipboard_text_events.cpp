#include "clipboard-host/clipboard/clipboard_text_events.hpp"

#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <utility>

namespace clipboard_host::clipboard {
namespace {

namespace asio = boost::asio;
namespace http = server::http;

// Where a change reaches one stream: the watch's thread posts to the stream's loop, which sets
// the flag and ends the stream's wait.
struct stream_wake {
  explicit stream_wake(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  // Set at the start, so that the first event is the current text.
  bool changed = true;
};

// Holds one of the bounded places for open streams, from the answer until the stream ends.
class stream_place {
 public:
  explicit stream_place(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) {}
  stream_place(stream_place&& other) noexcept = default;
  stream_place& operator=(stream_place&&) = delete;
  ~stream_place() {
    if (open_) --*open_;
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> open_;
};

// One stream's state, owned by its producer.
struct event_stream {
  std::shared_ptr<platform::clipboard_backend> backend;
  server::blocking_work_runner& runner;
  std::chrono::milliseconds keep_alive;
  std::shared_ptr<stream_wake> wake;
  std::optional<std::uint32_t> last_sequence;
  std::string last_event;
  clipboard_changes::subscription subscription;
  stream_place place;

  asio::awaitable<std::optional<std::string>> next() {
    for (;;) {
      bool quiet = false;
      if (!wake->changed) {
        wake->timer.expires_after(keep_alive);
        co_await wake->timer.async_wait(asio::as_tuple(asio::use_awaitable));
        // The page hung up or the server closes: the connection stops asking.
        const auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
        quiet = !wake->changed;
      }
      wake->changed = false;
      auto read = [backend = backend.get()] { return read_unchanged_text(*backend); };
      auto text = co_await server::run_blocking(runner, read);
      // A quiet spell ends with a look at the clipboard too, so that a change the watch missed
      // (its display connection broke) is sent late rather than never. A change during the read
      // is told again by the watch; an unreadable clipboard waits for the next change, as the
      // page's last text stays on screen.
      if (text) {
        if (auto event = new_event(*text)) co_return event;
      }
      if (quiet) co_return std::string(keep_alive_event);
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
  std::string event = "data: ";
  event += json.text();
  event += "\n\n";
  return event;
}

clipboardTextEvents::clipboardTextEvents(std::shared_ptr<platform::clipboard_backend> backend,
                                         std::shared_ptr<clipboard_changes> changes,
                                         clipboard_events_settings settings)
    : backend_(std::move(backend)),
      changes_(std::move(changes)),
      settings_(settings),
      open_streams_(std::make_shared<std::atomic<std::size_t>>(0)) {}

boost::asio::awaitable<server::response> clipboardTextEvents::operator()(
    const server::request&, server::request_body& body) const {
  if (++*open_streams_ > settings_.max_streams) {
    --*open_streams_;
    co_return server::error_answer(http::status::service_unavailable, unavailable_text);
  }
  stream_place place(open_streams_);
  auto wake = std::make_shared<stream_wake>(co_await asio::this_coro::executor);
  // The first stream starts the watch, which waits on the system (a display connection's round
  // trips): on a thread of its own, as every wait of a handler.
  auto subscribe = [changes = changes_.get(), wake, executor = wake->timer.get_executor()] {
    return changes->subscribe([wake, executor] {
      asio::post(executor, [wake] {
        wake->changed = true;
        wake->timer.cancel();
      });
    });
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
                                                            std::move(place)});
  server::response answer;
  answer.headers.set(http::field::content_type, "text/event-stream");
  answer.stream = [stream]() { return stream->next(); };
  co_return answer;
}

}  // namespace clipboard_host::clipboard
