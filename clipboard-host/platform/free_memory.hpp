// Handing memory that the program has freed back to the system, after a large piece of work
// (a recognizer's models) is released, so that an idle program stays small.
#pragma once

namespace clipboard_host::platform {

// Returns the free pages of the allocator's heaps to the system; the program's data is untouched.
void return_free_memory() noexcept;

}  // namespace clipboard_host::platform
