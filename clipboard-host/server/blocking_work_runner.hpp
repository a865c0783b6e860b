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

class blocking_work_runner {
 public:
  blocking_work_runner() = default;
  blocking_work_runner(const blocking_work_runner&) = delete;
  blocking_work_runner& operator=(const blocking_work_runner&) = delete;
  // Waits for every thread it started; their work must honour its cancellation to end soon.
  ~blocking_work_runner();

  // Starts `work` on a new thread.
  void spawn(std::function<void()> work);

 private:
  void reap_finished();

  std::mutex mutex_;
  std::list<std::thread> running_;
  std::list<std::thread::id> finished_;
};

// Awaits `work()` run on a thread of `executor`; the awaiting coroutine resumes on its own
// executor with the returned value. `work` is taken by reference and must be a named object of
// the awaiting coroutine: GCC 12 destroys temporaries inside a co_await expression twice, so a
// lambda written in the call itself would be freed twice. The awaiting coroutine stays suspended
// until the work has returned, and the server joins these threads before it destroys coroutines.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> run_blocking(blocking_work_runner& executor,
                                                                 Work& work) {
  using value_type = std::invoke_result_t<Work&>;
  namespace asio = boost::asio;
  return asio::async_initiate<const asio::use_awaitable_t<>, void(value_type)>(
      [&executor, &work](auto handler) {
        auto resume_on = asio::get_associated_executor(handler);
        // std::function needs a copyable target; the handler is move-only, so it is shared.
        auto pending = std::make_shared<decltype(handler)>(std::move(handler));
        executor.spawn([&work, pending, resume_on = std::move(resume_on)]() mutable {
          auto value = work();
          asio::post(resume_on, [pending, value = std::move(value)]() mutable {
            std::move (*pending)(std::move(value));
          });
        });
      },
      asio::use_awaitable);
}

template <class Work>
void run_blocking(blocking_work_runner&, const Work&&) = delete;

}  // namespace clipboard_host::server
