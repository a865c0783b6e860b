// Hears the system clipboard change: XFixes selection events on X11, a clipboard format listener
// on a message-only window on Windows. Each watch waits on a thread of its own.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/clipboard.hpp"
#include "clipboard-host/platform/clipboard_errc.hpp"

#include <functional>
#include <memory>

namespace clipboard_host::platform {

// A running watch; destroying it stops it, and once the destructor returns `changed` is neither
// running nor will it run.
class clipboard_watch {
 public:
  virtual ~clipboard_watch() = default;
};

// Starts watching: `changed` is called on the watch's own thread after each change of the
// clipboard (a change may be told more than once; it must be quick). Errors: clipboard_errc::
// not_supported where the system offers no such events (no XFixes), clipboard_errc::no_display
// without a desktop to watch.
result<std::unique_ptr<clipboard_watch>> watch_clipboard(const system_clipboard_settings& settings,
                                                         std::function<void()> changed);

}  // namespace clipboard_host::platform
