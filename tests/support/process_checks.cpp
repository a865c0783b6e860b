/*
 * Answers questions about processes from /proc and from signal 0. The waiting functions poll a
 * momentary check through wait_until, and the child counts share one scan that separates zombies
 * from living processes.
 */
#include "tests/support/process_checks.hpp"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace clipboard_host::testing {
namespace {

bool is_zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name, which is in parentheses and may hold anything.
  const auto close = line.rfind(')');
  // In "42 (a) b) Z 1" the last parenthesis ends the name, and the state stands two characters
  // after it.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Counts the processes whose parent is `pid`, by whether they are zombies.
int children_of(pid_t pid, bool zombies) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    // Entries that are not processes, and processes that exit during the scan, have no readable
    // stat line and are skipped.
    if (!in || !std::getline(in, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid && (state == 'Z') == zombies) ++count;
  }
  return count;
}

bool is_gone_now(pid_t pid) {
  // Signal 0 delivers nothing and just tests for existence. A refusal for lack of permission still
  // means that the process exists, hence the check for ESRCH.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  return is_zombie(pid);
}

}  // namespace

bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        std::error_code ec;
        // On failure file_size returns the largest value, which is above 0, so the error code must
        // be checked too.
        return std::filesystem::file_size(file, ec) > 0 && !ec;
      },
      limit);
}

pid_t read_pid_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  long long pid = -1;
  if (!(in >> pid) || pid <= 0) return -1;
  return static_cast<pid_t>(pid);
}

bool process_is_gone(pid_t pid, std::chrono::milliseconds limit) {
  // kill() treats 0 and negative ids as groups of processes, so they are turned away first.
  return pid > 0 && wait_until([pid] { return is_gone_now(pid); }, limit);
}

int zombie_children(pid_t pid) { return children_of(pid, true); }

int living_children(pid_t pid) { return children_of(pid, false); }

bool children_are_gone(pid_t pid, std::chrono::milliseconds limit) {
  return wait_until([pid] { return living_children(pid) == 0; }, limit);
}

}  // namespace clipboard_host::testing
