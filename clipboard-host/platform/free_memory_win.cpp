#include "clipboard-host/platform/free_memory.hpp"

#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::platform {

void return_free_memory() noexcept {
  // Coalesces the process heap's free blocks and decommits what it can.
  (void)::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace clipboard_host::platform
