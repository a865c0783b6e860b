// What every server-sent-events route shares: the event and keep-alive texts, a bound on the
// streams open at once, the list of streams a change wakes, and one stream's wait for a change
// or for its keep-alive.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::server {

// A comment line: sent after a quiet spell, so that a peer that has gone is noticed by the failed
// write.
inline constexpr std::string_view keep_alive_event = ": keep-alive\n\n";

// One event: "data: ", `json` (one line, as the JSON writer gives it), then a blank line.
std::string event_data(std::string_view json);

// The streams of one route open at once; beyond `max` a route answers 503, so that one peer
// cannot hold many. Shared by the copies of the route that the table holds.
class stream_bound {
 public:
  explicit stream_bound(std::size_t max);

  // One of the places, held from the answer until the stream ends.
  class place {
   public:
    explicit place(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) {}
    place(place&& other) noexcept = default;
    place& operator=(place&&) = delete;
    place(const place&) = delete;
    place& operator=(const place&) = delete;
    ~place();

   private:
    std::shared_ptr<std::atomic<std::size_t>> open_;
  };

  // A place, or nothing when `max` are taken.
  std::optional<place> take() const;

 private:
  std::size_t max_;
  std::shared_ptr<std::atomic<std::size_t>> open_;
};

// The streams a source of changes wakes: `notify` calls each subscriber's wake (which only posts
// to its stream's loop), from any thread.
class change_subscribers {
 public:
  change_subscribers() = default;
  change_subscribers(const change_subscribers&) = delete;
  change_subscribers& operator=(const change_subscribers&) = delete;

  // Keeps `wake` called at every change until it is destroyed; it must not outlive the list.
  class subscription {
   public:
    subscription() = default;
    subscription(change_subscribers* list, std::uint64_t id) : list_(list), id_(id) {}
    subscription(subscription&& other) noexcept;
    subscription& operator=(subscription&& other) noexcept;
    subscription(const subscription&) = delete;
    subscription& operator=(const subscription&) = delete;
    ~subscription();

   private:
    change_subscribers* list_ = nullptr;
    std::uint64_t id_ = 0;
  };

  subscription subscribe(std::function<void()> wake);
  void notify();

 private:
  void unsubscribe(std::uint64_t id);

  std::mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> subscribers_;
  std::uint64_t next_id_ = 0;
};

// Where a change reaches one stream: a change's thread posts to the stream's loop, which sets the
// flag and ends the stream's wait.
class stream_wake {
 public:
  // `changed` set at the start makes the stream's first wait end at once.
  stream_wake(const boost::asio::any_io_executor& executor, bool changed);

  // What a subscriber calls, from any thread; `wake` must be held by a shared_ptr.
  static std::function<void()> waker(const std::shared_ptr<stream_wake>& wake);

  enum class outcome { changed, quiet, cancelled };

  // Until a change (told before or during the wait), `keep_alive` without one (quiet), or the
  // connection's cancellation: the page hung up or the server closes. Clears the change.
  boost::asio::awaitable<outcome> wait(std::chrono::milliseconds keep_alive);

 private:
  boost::asio::steady_timer timer_;
  bool changed_;
};

}  // namespace clipboard_host::server
