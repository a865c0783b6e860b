#include "clipboard-host/server/blocking_work_runner.hpp"

#include <system_error>

namespace clipboard_host::server {

blocking_work_runner::~blocking_work_runner() {
  std::list<std::thread> threads;
  {
    // Joining happens outside the lock, because an ending thread needs the mutex to record its id.
    std::lock_guard lock(mutex_);
    threads.swap(running_);
  }
  for (auto& thread : threads) thread.join();
}

result<void> blocking_work_runner::spawn(std::function<void()> work, std::function<void()> then) {
  std::lock_guard lock(mutex_);
  reap_finished();
  if (running_.size() >= max_threads_) return resource_errc::out_of_threads;
  try {
    running_.emplace_back([this, work = std::move(work), then = std::move(then)] {
      work();
      {
        std::lock_guard finished_lock(mutex_);
        finished_.push_back(std::this_thread::get_id());
      }
      then();
    });
  } catch (const std::system_error&) {
    // Out of tasks or memory for a stack: the request is refused, the program goes on.
    return resource_errc::out_of_threads;
  }
  return {};
}

// Joins threads that have finished their work; called with the mutex held.
void blocking_work_runner::reap_finished() {
  for (const auto id : finished_) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if (it->get_id() == id) {
        it->join();
        running_.erase(it);
        break;
      }
    }
  }
  finished_.clear();
}

}  // namespace clipboard_host::server
