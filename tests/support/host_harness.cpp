#include "tests/support/host_harness.hpp"

#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/platform/spawn_posix.hpp"
#include "tests/support/spawn_child.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

extern char** environ;

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view shell_script = R"sh(#!/bin/sh
# Stand-in client shell: records how it was started, then waits or exits as the test asks.
printf 'arguments=%s stdin=%s stdout=%s stderr=%s ignored-signals=%s\n' "$#" \
  "$(readlink /proc/$$/fd/0)" "$(readlink /proc/$$/fd/1)" "$(readlink /proc/$$/fd/2)" \
  "$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)" >> "$CH_TEST_SHELL_CALLS.details"
printf '%s\n' "$$" >> "$CH_TEST_SHELL_CALLS.pids"
printf '%s\n' "$1" >> "$CH_TEST_SHELL_CALLS"
if [ -n "$CH_TEST_SHELL_WAIT_FOR" ]; then
  trap 'exit 0' INT
  while [ ! -e "$CH_TEST_SHELL_WAIT_FOR" ]; do sleep 0.05; done
fi
exit "${CH_TEST_SHELL_EXIT:-0}"
)sh";

// Variables that the test sets itself, or that would steer the local client through a proxy.
bool replaced_variable(std::string_view entry) {
  for (const std::string_view name :
       {"LOCALAPPDATA=", "CH_TEST_", "http_proxy=", "HTTP_PROXY=", "all_proxy=", "ALL_PROXY="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void write_file(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

std::optional<page_address> parse_page_url(const std::string& url) {
  static const std::regex shape(
      R"(http://127\.0\.0\.1:([1-9][0-9]*)/index\.html#clipboard=([1-9][0-9]*)\.([0-9a-f]{32}))");
  std::smatch match;
  if (!std::regex_match(url, match, shape) || match[1] != match[2]) return std::nullopt;
  const unsigned long port = std::stoul(match[1]);
  if (port > 65535) return std::nullopt;
  return page_address{static_cast<std::uint16_t>(port), match[3]};
}

host_process::host_process(pid_t pid, fs::path error_file)
    : pid_(pid), error_file_(std::move(error_file)) {}

host_process::~host_process() {
  // The group also holds a client shell that may still wait.
  ::kill(-pid_, SIGKILL);
  if (!reaped_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::optional<int> host_process::wait(std::chrono::milliseconds limit) {
  std::optional<int> code;
  wait_until(
      [&] {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
          reaped_ = true;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        }
        return done < 0 && errno != EINTR;
      },
      limit);
  return code;
}

std::string host_process::error_output() const {
  std::ifstream in(error_file_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void host_process::interrupt() const { ::kill(-pid_, SIGINT); }

host_install::host_install(fs::path root, std::string install_name)
    : root_(std::move(root)), install_name_(std::move(install_name)) {
  std::error_code ec;
  fs::create_directories(install_folder(), ec);
  if (ec) return;
  const auto executable = install_folder() / "clipboard-host";
  fs::copy_file(CLIPBOARD_HOST_EXECUTABLE, executable, ec);
  if (ec) return;
  for (const char* name : {"index.html", "style.css", "brindova.png"}) {
    fs::copy_file(fs::path(CLIPBOARD_HOST_WEB_DIR) / name, install_folder() / name, ec);
    if (ec) return;
  }
  // The recognizer's files, staged by the build beside the executable: linked, not copied, as
  // they are about 45 MB.
  fs::create_directory_symlink(fs::path(CLIPBOARD_HOST_EXECUTABLE).parent_path() / "ocr",
                               install_folder() / "ocr", ec);
  if (ec) return;
  const auto shell = install_folder() / "BrindovaClient.exe";
  write_file(shell, std::string(shell_script));
  constexpr auto runnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(executable, runnable, ec);
  if (ec) return;
  fs::permissions(shell, runnable, ec);
  if (ec) return;
  ok_ = true;
}

std::string host_install::directory_text() const { return install_folder().string(); }

std::unique_ptr<host_process> host_install::start(const shell_behaviour& shell) const {
  host_options options;
  options.shell = shell;
  options.local_app_data = app_data().string();
  return start(options);
}

std::unique_ptr<host_process> host_install::start(const host_options& options) const {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // A library the test run preloads (the sanitizer run keeps ONNX Runtime loaded that way)
    // lies in the runner's own file cache, which an unprivileged user cannot read: the loader
    // would print a warning into the output that those tests compare.
    const bool unreadable_preload =
        options.unprivileged && std::string_view(*entry).starts_with("LD_PRELOAD=");
    if (!replaced_variable(*entry) && !unreadable_preload) environment.emplace_back(*entry);
  }
  if (options.local_app_data) environment.push_back("LOCALAPPDATA=" + *options.local_app_data);
  // Any use of a proxy by the local client would fail its calls.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    environment.push_back(std::string(name) + "=http://127.0.0.1:9");
  }
  environment.push_back("CH_TEST_SHELL_CALLS=" + (root_ / "shell-calls.txt").string());
  environment.push_back("CH_TEST_SHELL_EXIT=" + std::to_string(options.shell.exit_code));
  if (!options.shell.wait_for.empty()) {
    environment.push_back("CH_TEST_SHELL_WAIT_FOR=" + options.shell.wait_for.string());
  }

  std::vector<std::string> arguments;
  if (options.unprivileged && ::geteuid() == 0) {
    arguments = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  arguments.insert(arguments.end(), options.wrapper.begin(), options.wrapper.end());
  arguments.push_back((install_folder() / "clipboard-host").string());

  const auto error_file = root_ / ("stderr-" + std::to_string(++runs_) + ".txt");
  const auto working_directory =
      options.working_directory.empty() ? root_ : options.working_directory;
  platform::spawn_settings settings;
  posix_spawn_file_actions_addopen(settings.actions(), 0, "/dev/null", O_RDONLY, 0);
  if (options.output_file.empty()) {
    posix_spawn_file_actions_addopen(settings.actions(), 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(settings.actions(), 1, options.output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(settings.actions(), 2, error_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(settings.actions(), working_directory.c_str());
  posix_spawnattr_setpgroup(settings.attributes(), 0);
  posix_spawnattr_setflags(settings.attributes(), POSIX_SPAWN_SETPGROUP);

  const auto pid = spawn_child(arguments, settings, &environment);
  if (!pid) return nullptr;
  return std::make_unique<host_process>(*pid, error_file);
}

std::vector<std::string> host_install::shell_calls() const {
  return read_lines(root_ / "shell-calls.txt");
}

std::vector<pid_t> host_install::shell_pids() const {
  std::vector<pid_t> pids;
  for (const auto& line : read_lines(root_ / "shell-calls.txt.pids")) {
    pids.push_back(static_cast<pid_t>(std::stol(line)));
  }
  return pids;
}

std::vector<std::string> host_install::shell_details() const {
  return read_lines(root_ / "shell-calls.txt.details");
}

std::vector<std::string> host_install::wait_for_shell_calls(std::size_t count,
                                                            std::chrono::milliseconds limit) const {
  std::vector<std::string> calls;
  wait_until(
      [&] {
        calls = shell_calls();
        return calls.size() >= count;
      },
      limit);
  return calls;
}

void host_install::write_port_file(const std::string& content) const {
  std::error_code ec;
  fs::create_directories(data_folder(), ec);
  write_file(data_folder() / "port.txt", content);
}

void host_install::write_record(const std::string& content) const {
  std::error_code ec;
  fs::create_directories(data_folder(), ec);
  write_file(record_file(), content);
}

std::optional<std::string> host_install::read_record() const {
  std::ifstream in(record_file(), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string record_text(const std::string& directory, std::uint16_t port,
                        const std::string& token) {
  std::string text = "{\"Directory\":";
  core::append_json_string(text, directory);
  text += ",\"Port\":" + std::to_string(port) + ",\"Token\":";
  core::append_json_string(text, token);
  return text + "}";
}

std::uint16_t free_port() {
  const held_port taken;
  return taken.port();
}

bool port_is_free(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The server binds with SO_REUSEADDR; ask the same question it asks.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const auto address = loopback(port);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd, 1) == 0;
  ::close(fd);
  return bound;
}

held_port::held_port(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Earlier starts leave connections in TIME_WAIT on the port; a listener excludes others anyway.
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  auto address = loopback(port);
  socklen_t size = sizeof address;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
}

held_port::~held_port() {
  if (fd_ >= 0) ::close(fd_);
}

void touch(const fs::path& file) { write_file(file, ""); }

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto address = loopback(port);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::map<int, std::string> open_descriptors(pid_t pid) {
  std::map<int, std::string> descriptors;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code link_error;
    const auto target = fs::read_symlink(it->path(), link_error);
    descriptors[std::stoi(it->path().filename().string())] = link_error ? "?" : target.string();
  }
  return descriptors;
}

namespace {

struct tcp_socket {
  std::string state;  // as /proc/net/tcp writes it: "0A" is listening
  std::uint16_t local_port = 0;
};

// The process's IPv4 TCP sockets: its socket descriptors by inode, then their entries in
// /proc/net/tcp.
std::vector<tcp_socket> tcp_sockets(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto target = fs::read_symlink(it->path(), ec);
    if (ec) {
      ec.clear();
      continue;
    }
    const auto text = target.string();
    if (text.starts_with("socket:[")) inodes.insert(text.substr(8, text.size() - 9));
  }
  std::vector<tcp_socket> sockets;
  for (const auto& line : read_lines("/proc/net/tcp")) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    if (!inodes.contains(inode)) continue;
    sockets.push_back({state, static_cast<std::uint16_t>(
                                  std::stoul(local.substr(local.find(':') + 1), nullptr, 16))});
  }
  return sockets;
}

}  // namespace

std::vector<std::uint16_t> listening_ports(pid_t pid) {
  std::vector<std::uint16_t> ports;
  for (const auto& socket : tcp_sockets(pid)) {
    if (socket.state == "0A") ports.push_back(socket.local_port);
  }
  return ports;
}

std::size_t tcp_connections(pid_t pid) {
  std::size_t count = 0;
  for (const auto& socket : tcp_sockets(pid)) count += socket.state != "0A" ? 1 : 0;
  return count;
}

}  // namespace clipboard_host::testing
