// Keeps the process's memory (the token, the page's cloud key) out of files that outlive it.
#pragma once

#include "clipboard-host/core/result.hpp"

namespace clipboard_host::platform {

// Called once, first thing in the process. Linux: the process becomes not dumpable, so that no
// core file is written when it crashes, and processes of the same user cannot attach to it or
// read its memory through /proc. Windows: error reporting leaves the heap out of the crash
// report it may collect (a process of the same user can still read the memory: Windows has no
// per-process barrier below the user's).
result<void> keep_memory_private();

}  // namespace clipboard_host::platform
