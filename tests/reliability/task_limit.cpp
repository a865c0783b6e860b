#include "tests/reliability/task_limit.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;

bool write_file(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pids hierarchy's root and the process's own group in it, from /proc/<pid>/cgroup:
// "N:pids:/path" (v1) or "0::/path" (v2, with the pids controller available at the root).
bool find_home(pid_t pid, fs::path& root, fs::path& home) {
  std::ifstream lines("/proc/" + std::to_string(pid) + "/cgroup");
  std::string v2_path;
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers == "pids" && fs::exists("/sys/fs/cgroup/pids/cgroup.procs")) {
      root = "/sys/fs/cgroup/pids";
      home = root / path.substr(1);
      return true;
    }
    if (controllers.empty()) v2_path = path;
  }
  if (v2_path.empty() ||
      read_file("/sys/fs/cgroup/cgroup.controllers").find("pids") == std::string::npos) {
    return false;
  }
  root = "/sys/fs/cgroup";
  home = root / v2_path.substr(1);
  return true;
}

}  // namespace

task_limit::task_limit(pid_t pid, int more) : pid_(pid) {
  fs::path root;
  if (!find_home(pid, root, home_)) {
    why_not_ = "no pids cgroup hierarchy";
    return;
  }
  // v2 gives the controller to the new group only when the parent passes it down.
  if (root == "/sys/fs/cgroup") write_file(home_.parent_path() / "cgroup.subtree_control", "+pids");
  group_ = root / ("clipboard-host-test-" + std::to_string(::getpid()) + "-" + std::to_string(pid));
  std::error_code ec;
  if (!fs::create_directory(group_, ec) || ec) {
    why_not_ = "cannot create " + group_.string() + ": " + ec.message();
    group_.clear();
    return;
  }
  if (!write_file(group_ / "cgroup.procs", std::to_string(pid))) {
    why_not_ = "cannot move the process into " + group_.string();
    return;
  }
  const int now = current();
  if (now < 0 || !write_file(group_ / "pids.max", std::to_string(now + more))) {
    why_not_ = "cannot set pids.max in " + group_.string();
  }
}

task_limit::~task_limit() {
  if (group_.empty()) return;
  // A process that has ended has left the group by itself.
  write_file(home_ / "cgroup.procs", std::to_string(pid_));
  std::error_code ignored;
  fs::remove(group_, ignored);
}

int task_limit::current() const {
  const std::string text = read_file(group_ / "pids.current");
  return text.empty() ? -1 : std::stoi(text);
}

int task_limit::refused() const {
  // v1 counts in pids.events as "max N"; so does v2.
  const std::string text = read_file(group_ / "pids.events");
  const auto at = text.find("max ");
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + 4));
}

}  // namespace clipboard_host::testing
