#include "clipboard-host/platform/free_memory.hpp"

#include <malloc.h>

namespace clipboard_host::platform {

void return_free_memory() noexcept {
  // glibc keeps freed memory of every thread's arena for reuse; this trims them all.
  (void)::malloc_trim(0);
}

}  // namespace clipboard_host::platform
