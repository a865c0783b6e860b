#include "clipboard-host/platform/memory_privacy.hpp"

#include <sys/prctl.h>

#include <cerrno>

namespace clipboard_host::platform {

result<void> keep_memory_private() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return error_code(errno, boost::system::system_category());
  }
  return {};
}

}  // namespace clipboard_host::platform
