// The clipboard's changes told to every open event stream: one platform watch for the process,
// started by the first stream that needs it, and a list of the streams waiting to be woken.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/clipboard_watch.hpp"
#include "clipboard-host/server/event_stream.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace clipboard_host::clipboard {

class clipboard_changes {
 public:
  using watch_starter = std::function<result<std::unique_ptr<platform::clipboard_watch>>(
      std::function<void()> changed)>;

  // `start` begins the platform watch; it is called again after a failure, at the next stream.
  explicit clipboard_changes(watch_starter start);
  clipboard_changes(const clipboard_changes&) = delete;
  clipboard_changes& operator=(const clipboard_changes&) = delete;
  // Stops the watch first, so that no change is told to a list being destroyed.
  ~clipboard_changes();

  // Keeps `wake` called (on the watch's thread) at every change until it is destroyed.
  using subscription = server::change_subscribers::subscription;

  // Starts the watch if it is not running, then subscribes. Errors: those of the watch's start
  // (the clipboard cannot be watched here).
  result<subscription> subscribe(std::function<void()> wake);

  // Wakes every subscriber; what the watch calls.
  void notify();

 private:
  const watch_starter start_;
  // Guards the watch's start.
  std::mutex mutex_;
  server::change_subscribers subscribers_;
  // Declared last: destroyed (and its thread joined) first.
  std::unique_ptr<platform::clipboard_watch> watch_;
};

// Changes of the system clipboard, heard through platform::watch_clipboard.
std::shared_ptr<clipboard_changes> make_system_clipboard_changes(
    platform::system_clipboard_settings settings = {});

}  // namespace clipboard_host::clipboard
