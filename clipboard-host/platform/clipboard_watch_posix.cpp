#include "clipboard-host/platform/clipboard_watch.hpp"

#include "clipboard-host/platform/clipboard_xcb_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

// The X11 CLIPBOARD selection's changes: a display connection of the watch's own that hears
// XFixes selection events, waited on by one thread together with a pipe that stops it.
namespace clipboard_host::platform {
namespace {

class x11_clipboard_watch final : public clipboard_watch {
 public:
  x11_clipboard_watch(x11::selection_events events, std::array<int, 2> stop_pipe,
                      std::function<void()> changed)
      : events_(std::move(events)), stop_pipe_(stop_pipe), changed_(std::move(changed)) {
    thread_ = std::thread([this] { run(); });
  }
  x11_clipboard_watch(const x11_clipboard_watch&) = delete;
  x11_clipboard_watch& operator=(const x11_clipboard_watch&) = delete;

  ~x11_clipboard_watch() override {
    const char stop = 1;
    while (::write(stop_pipe_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }

 private:
  void run() {
    const auto& x = events_.x;
    const auto& xcb = x.xcb();
    for (;;) {
      bool changed = false;
      while (auto event = x.queued_event()) {
        if (x11::event_type(*event) == events_.selection_notify) changed = true;
      }
      // Several changes read at once are told once: the reader takes the latest text.
      if (changed) changed_();
      if (xcb.flush(x.get()) <= 0 || xcb.connection_has_error(x.get())) return;
      std::array<pollfd, 2> ready{pollfd{xcb.get_file_descriptor(x.get()), POLLIN, 0},
                                  pollfd{stop_pipe_[0], POLLIN, 0}};
      const int got = ::poll(ready.data(), ready.size(), -1);
      if (got < 0 && errno != EINTR) return;
      if (ready[1].revents != 0) return;
    }
  }

  x11::selection_events events_;
  const std::array<int, 2> stop_pipe_;
  const std::function<void()> changed_;
  std::thread thread_;
};

}  // namespace

result<std::unique_ptr<clipboard_watch>> watch_clipboard(const system_clipboard_settings& settings,
                                                         std::function<void()> changed) {
  auto events = x11::watch_clipboard_selection(
      settings.x11_display, std::chrono::steady_clock::now() + settings.owner_timeout);
  if (!events) return events.error();
  std::array<int, 2> stop_pipe{};
  if (::pipe2(stop_pipe.data(), O_CLOEXEC) != 0) {
    return error_code(errno, boost::system::system_category());
  }
  return std::unique_ptr<clipboard_watch>(
      new x11_clipboard_watch(std::move(*events), stop_pipe, std::move(changed)));
}

}  // namespace clipboard_host::platform
