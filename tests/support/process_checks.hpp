// Checks on processes that tests start through the code under test: read the id a child wrote,
// wait for a file it makes, confirm it is gone (killed and not left running), count children.
#pragma once

#include "tests/support/waiting.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>

namespace clipboard_host::testing {

// Waits until the file exists and is not empty, up to `limit`; false when it never did.
bool wait_for_file(const std::filesystem::path& file,
                   std::chrono::milliseconds limit = event_limit);

// The process id written as decimal text into the file, or -1 when there is none.
pid_t read_pid_file(const std::filesystem::path& file);

// True once no process with this id runs: it is absent, or a zombie left to its new parent.
// Waits up to `limit` for a killed process to finish dying; false for an id of -1.
bool process_is_gone(pid_t pid, std::chrono::milliseconds limit = event_limit);

// The number of zombie children of a process.
int zombie_children(pid_t pid);

// The number of living (not zombie) children of a process.
int living_children(pid_t pid);

// True once the process has no living child, waiting up to `limit`.
bool children_are_gone(pid_t pid, std::chrono::milliseconds limit = event_limit);

}  // namespace clipboard_host::testing
