// Holds a running process to a number of tasks (its threads and children) through a pids cgroup
// of its own, as a per-user task limit would; RLIMIT_NPROC is not enforced for root, which runs
// these suites. Needs a writable pids hierarchy (cgroup v1 "pids", or v2 with the pids
// controller); ok() says whether it took hold, why_not() why not.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace clipboard_host::testing {

class task_limit {
 public:
  // Moves `pid` into a new cgroup allowing the tasks it has now plus `more`.
  task_limit(pid_t pid, int more);
  // Moves the process back to where it was and removes the cgroup.
  ~task_limit();
  task_limit(const task_limit&) = delete;
  task_limit& operator=(const task_limit&) = delete;

  bool ok() const { return why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }
  // Tasks in the cgroup now, -1 when unreadable.
  int current() const;
  // The number of times a task could not be created for the limit, -1 when unreadable.
  int refused() const;

 private:
  pid_t pid_;
  std::filesystem::path group_;
  std::filesystem::path home_;
  std::string why_not_;
};

}  // namespace clipboard_host::testing
