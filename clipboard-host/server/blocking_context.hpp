// What a request's waiting work needs from its body stream: threads to run it on, and a watch
// for the page hanging up, which cancels the request. Handlers wait through run_blocking; only
// then does the stream read the socket on their behalf.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>
#include <type_traits>
#include <variant>

#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/resource_errc.hpp"

namespace clipboard_host::server {

class blocking_context {
 public:
  virtual blocking_work_runner& executor() = 0;

  // Reads the connection while the handler waits and cancels the request when the page hangs
  // up. What arrives meanwhile (the body's unread rest, the next request) is kept for later.
  // Never completes by itself: it ends when it is cancelled.
  virtual boost::asio::awaitable<void> watch_hangup() = 0;

 protected:
  ~blocking_context() = default;
};

// Awaits `work()` on a thread of the context's executor (see the executor's run_blocking) while
// watching for the page hanging up. A hang-up cancels the request's token; the work is still
// awaited to its end, so it must honour that token to end soon.
template <class Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> run_blocking(blocking_context& context,
                                                                 Work& work) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto outcome = co_await (run_blocking(context.executor(), work) || context.watch_hangup());
  co_return std::move(*std::get_if<0>(&outcome));
}

template <class Work>
void run_blocking(blocking_context&, const Work&&) = delete;

// Awaits `call()`, waiting work that needs no thread (an awaitable on the connection's own loop,
// such as a loopback call), while watching for the page hanging up as run_blocking does. `call`
// is a named object of the awaiting coroutine, for the reason run_blocking gives.
template <class Call>
boost::asio::awaitable<typename std::invoke_result_t<Call&>::value_type> run_watched(
    blocking_context& context, Call& call) {
  using namespace boost::asio::experimental::awaitable_operators;
  using value_type = typename std::invoke_result_t<Call&>::value_type;
  // An exception must not reach the operator: it would report the watch's end as the outcome.
  auto caught = [&call]() -> boost::asio::awaitable<value_type> {
    try {
      co_return co_await call();
    } catch (const std::exception&) {
      co_return value_type(boost::system::in_place_error, resource_errc::work_threw);
    }
  };
  auto outcome = co_await (caught() || context.watch_hangup());
  co_return std::move(*std::get_if<0>(&outcome));
}

template <class Call>
void run_watched(blocking_context&, const Call&&) = delete;

}  // namespace clipboard_host::server
