#include "tests/support/process_checks.hpp"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

namespace clipboard_host::testing {
namespace {

using namespace std::chrono_literals;

bool is_zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state follows the command name, which is in parentheses and may hold anything.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool is_gone_now(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  return is_zombie(pid);
}

}  // namespace

bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) > 0 && !ec) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

pid_t read_pid_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  long long pid = -1;
  if (!(in >> pid) || pid <= 0) return -1;
  return static_cast<pid_t>(pid);
}

bool process_is_gone(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!is_gone_now(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace clipboard_host::testing
