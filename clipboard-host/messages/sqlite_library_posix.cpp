#include "clipboard-host/messages/sqlite_library.hpp"

namespace clipboard_host::messages {

std::optional<platform::shared_library> open_sqlite_shared_library() {
  // The soname Debian's libsqlite3-0 installs: its C API has been stable since 2004.
  return platform::shared_library::open("libsqlite3.so.0");
}

}  // namespace clipboard_host::messages
