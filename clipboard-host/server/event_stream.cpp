#include "clipboard-host/server/event_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace clipboard_host::server {

namespace asio = boost::asio;

std::string event_data(std::string_view json) {
  std::string event = "data: ";
  event += json;
  event += "\n\n";
  return event;
}

stream_bound::stream_bound(std::size_t max)
    : max_(max), open_(std::make_shared<std::atomic<std::size_t>>(0)) {}

stream_bound::place::~place() {
  if (open_) --*open_;
}

std::optional<stream_bound::place> stream_bound::take() const {
  if (++*open_ > max_) {
    --*open_;
    return std::nullopt;
  }
  return place(open_);
}

change_subscribers::subscription::subscription(subscription&& other) noexcept
    : list_(std::exchange(other.list_, nullptr)), id_(other.id_) {}

change_subscribers::subscription& change_subscribers::subscription::operator=(
    subscription&& other) noexcept {
  if (this != &other) {
    if (list_) list_->unsubscribe(id_);
    list_ = std::exchange(other.list_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

change_subscribers::subscription::~subscription() {
  if (list_) list_->unsubscribe(id_);
}

change_subscribers::subscription change_subscribers::subscribe(std::function<void()> wake) {
  const std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  subscribers_.emplace(id, std::move(wake));
  return subscription(this, id);
}

void change_subscribers::notify() {
  // Waking only posts to each stream's loop; the lock keeps a subscriber from leaving meanwhile.
  const std::lock_guard lock(mutex_);
  for (const auto& [id, wake] : subscribers_) wake();
}

void change_subscribers::unsubscribe(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  subscribers_.erase(id);
}

stream_wake::stream_wake(const asio::any_io_executor& executor, bool changed)
    : timer_(executor), changed_(changed) {}

std::function<void()> stream_wake::waker(const std::shared_ptr<stream_wake>& wake) {
  return [wake, executor = wake->timer_.get_executor()] {
    asio::post(executor, [wake] {
      wake->changed_ = true;
      wake->timer_.cancel();
    });
  };
}

asio::awaitable<stream_wake::outcome> stream_wake::wait(std::chrono::milliseconds keep_alive) {
  if (!changed_) {
    timer_.expires_after(keep_alive);
    co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return outcome::cancelled;
    if (!changed_) co_return outcome::quiet;
  }
  changed_ = false;
  co_return outcome::changed;
}

}  // namespace clipboard_host::server
