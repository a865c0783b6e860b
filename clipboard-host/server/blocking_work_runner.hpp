// Runs work that waits (a child process, an outgoing call) on a thread of its own, so that it
// never holds an I/O thread, and resumes the awaiting handler on its own executor. The threads
// are bounded: work beyond the bound, or work the system will not give a thread, is refused at
// once (resource_errc::out_of_threads, a 503) instead of waiting behind other work.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/server/resource_errc.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace clipboard_host::server {

// Each piece of work waits on something outside (a child, a remote service), so more threads
// would not end it sooner: the bound only keeps a flood of requests from taking the process's
// memory and the user's tasks. A page sends a handful at a time.
inline constexpr std::size_t default_blocking_threads = 32;

class blocking_work_runner {
 public:
  explicit blocking_work_runner(std::size_t max_threads = default_blocking_threads)
      : max_threads_(max_threads) {}
  blocking_work_runner(const blocking_work_runner&) = delete;
  blocking_work_runner& operator=(const blocking_work_runner&) = delete;
  // Waits for every thread it started; their work must honour its cancellation to end soon.
  ~blocking_work_runner();

  // Runs `work` on a new thread, then `then` on it once the work counts as finished, so that
  // whoever `then` tells may start more at once. Errors: resource_errc::out_of_threads when
  // `max_threads` pieces of work are running or the system would not start a thread; neither
  // is run then.
  result<void> spawn(std::function<void()> work, std::function<void()> then);

 private:
  void reap_finished();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::list<std::thread> running_;
  std::list<std::thread::id> finished_;
};

// Awaits `work()` run on a thread of `executor`; the awaiting coroutine resumes on its own
// executor with the returned value, or with resource_errc::out_of_threads as that value (a
// result) when no thread could run it, or resource_errc::work_threw when the work threw (out of
// memory, a thread a library could not make): nothing it throws may end its thread, and with it
// the program. `work` is taken by reference and must be a named object of the awaiting
// coroutine: GCC 12 destroys temporaries inside a co_await expression twice, so a lambda written
// in the call itself would be freed twice. The awaiting coroutine stays suspended until the work
// has returned, and the server joins these threads before it destroys coroutines.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> run_blocking(blocking_work_runner& executor,
                                                                 Work& work) {
  using value_type = std::invoke_result_t<Work&>;
  static_assert(std::is_constructible_v<value_type, boost::system::in_place_error_t, error_code>,
                "the work returns a result, so that a refusal can take its place");
  namespace asio = boost::asio;
  return asio::async_initiate<const asio::use_awaitable_t<>, void(value_type)>(
      [&executor, &work](auto handler) {
        auto resume_on = asio::get_associated_executor(handler);
        // std::function needs a copyable target; the handler is move-only, so it is shared.
        auto pending = std::make_shared<decltype(handler)>(std::move(handler));
        auto value = std::make_shared<std::optional<value_type>>();
        const auto run = [&work, value] {
          // The edge of the task.
          try {
            value->emplace(work());
          } catch (const std::exception&) {
            value->emplace(boost::system::in_place_error, resource_errc::work_threw);
          }
        };
        auto started = executor.spawn(run, [pending, value, resume_on] {
          asio::post(resume_on,
                     [pending, value]() mutable { std::move (*pending)(std::move(**value)); });
        });
        if (!started) {
          asio::post(resume_on, [pending, refused = started.error()]() mutable {
            std::move (*pending)(value_type(boost::system::in_place_error, refused));
          });
        }
      },
      asio::use_awaitable);
}

template <class Work>
void run_blocking(blocking_work_runner&, const Work&&) = delete;

}  // namespace clipboard_host::server
