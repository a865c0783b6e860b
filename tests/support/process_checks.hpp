// Checks on processes that tests start through the code under test: read the id a child wrote,
// wait for a file it makes, and confirm it is gone (killed and not left running).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>

namespace clipboard_host::testing {

// Waits until the file exists and is not empty, up to `limit`; false when it never did.
bool wait_for_file(const std::filesystem::path& file,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

// The process id written as decimal text into the file, or -1 when there is none.
pid_t read_pid_file(const std::filesystem::path& file);

// True once no process with this id runs: it is absent, or a zombie left to its new parent.
// Waits up to `limit` for a killed process to finish dying; false for an id of -1.
bool process_is_gone(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace clipboard_host::testing
