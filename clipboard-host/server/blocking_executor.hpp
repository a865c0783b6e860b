// Runs work that waits (a child process, an outgoing call) on a thread of its own, so that it
// never holds an I/O thread, and resumes the awaiting handler on its own executor.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace clipboard_host::server {

class blocking_executor {
 public:
  blocking_executor() = default;
  blocking_executor(const blocking_executor&) = delete;
  blocking_executor& operator=(const blocking_executor&) = delete;
  // Waits for every thread it started; their work must honour its cancellation to end soon.
  ~blocking_executor();

  // Starts `work` on a new thread.
  void spawn(std::function<void()> work);

 private:
  void reap_finished();

  std::mutex mutex_;
  std::list<std::thread> running_;
  std::list<std::thread::id> finished_;
};

// Awaits `work()` run on a thread of `executor`; the awaiting coroutine resumes on its own
// executor with the returned value.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> run_blocking(blocking_executor& executor,
                                                                   Work work) {
  using value_type = std::invoke_result_t<Work&>;
  namespace asio = boost::asio;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(value_type)>(
      [&executor, work = std::move(work)](auto handler) mutable {
        auto resume_on = asio::get_associated_executor(handler);
        // std::function needs a copyable target; the handler is move-only, so it is shared.
        auto pending = std::make_shared<std::pair<Work, decltype(handler)>>(std::move(work),
                                                                            std::move(handler));
        executor.spawn([pending, resume_on = std::move(resume_on)]() mutable {
          auto value = pending->first();
          asio::post(resume_on, [pending, value = std::move(value)]() mutable {
            std::move(pending->second)(std::move(value));
          });
        });
      },
      asio::use_awaitable);
}

}  // namespace clipboard_host::server
