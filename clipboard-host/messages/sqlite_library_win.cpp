#include "clipboard-host/messages/sqlite_library.hpp"

#include "clipboard-host/platform/executable.hpp"

namespace clipboard_host::messages {

std::optional<platform::shared_library> open_sqlite_shared_library() {
  // Only the install folder's copy: a DLL of that name found by searching could be anyone's.
  const auto executable = platform::executable_path();
  if (!executable) return std::nullopt;
  return platform::shared_library::open_at(executable->parent_path() /
                                           CLIPBOARD_HOST_SQLITE_DLL_NAME);
}

}  // namespace clipboard_host::messages
