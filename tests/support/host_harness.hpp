// Runs the real clipboard-host executable from a temporary install folder: the page's files, a
// scripted stand-in client shell, a temporary LOCALAPPDATA, and the launcher as a child process
// whose exit code and standard error (the message box on Linux) the test reads.
#pragma once

#include "tests/support/waiting.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipboard_host::testing {

// What the stand-in client shell does in one run; handed to it through the environment, which
// the launcher passes on unchanged.
struct shell_behaviour {
  int exit_code = 0;
  // When not empty, the shell waits after recording its call until this file exists, and ends
  // with status 0 on SIGINT.
  std::filesystem::path wait_for;
};

struct host_options {
  shell_behaviour shell;
  // The LOCALAPPDATA value; nothing leaves the variable unset.
  std::optional<std::string> local_app_data;
  // Empty means the install's root folder.
  std::filesystem::path working_directory;
  // Runs the launcher as the user "nobody" when the test runs as root, so that file permissions
  // apply to it.
  bool unprivileged = false;
  // Words run in front of the launcher (after `unprivileged`'s): a wrapper that prepares the
  // launcher's surroundings and then runs the rest of its arguments.
  std::vector<std::string> wrapper;
  // Where the launcher's standard output goes (created anew); empty means the null device.
  std::filesystem::path output_file;
};

// The page address that a client shell was given.
struct page_address {
  std::uint16_t port = 0;
  std::string token;
};

// Splits "http://127.0.0.1:P/index.html#clipboard=P.TOKEN" (the same P twice, a token of 32
// lower-case hexadecimal digits); nothing for any other text.
std::optional<page_address> parse_page_url(const std::string& url);

// One launcher child process in a process group of its own; killed with its group when it is
// still running at destruction.
class host_process {
 public:
  host_process(pid_t pid, std::filesystem::path error_file);
  ~host_process();
  host_process(const host_process&) = delete;
  host_process& operator=(const host_process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal when killed), or nothing when it still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = event_limit);
  // What the launcher wrote to its standard error so far.
  std::string error_output() const;
  // SIGINT to the whole group, as Ctrl-C in a terminal sends it.
  void interrupt() const;

 private:
  pid_t pid_;
  bool reaped_ = false;
  std::filesystem::path error_file_;
};

// <root>/install holds the executable, index.html, style.css, brindova.png, BrindovaClient.exe
// and the recognizer's ocr folder (a link to the build's); <root>/appdata is the default
// LOCALAPPDATA.
class host_install {
 public:
  // Builds the install under `root` (an existing, empty folder) in the folder `install_name`.
  // Check ok() afterwards.
  explicit host_install(std::filesystem::path root, std::string install_name = "install");
  bool ok() const { return ok_; }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path install_folder() const { return root_ / install_name_; }
  std::filesystem::path app_data() const { return root_ / "appdata"; }
  std::filesystem::path data_folder() const { return app_data() / "BrindovaClipboard"; }
  std::filesystem::path record_file() const { return data_folder() / "native-session.json"; }
  // install_folder() as the launcher writes it into the record.
  std::string directory_text() const;

  std::unique_ptr<host_process> start(const host_options& options) const;
  std::unique_ptr<host_process> start(const shell_behaviour& shell = {}) const;

  // The URL of every client shell started so far, in order.
  std::vector<std::string> shell_calls() const;
  // The process id of every client shell started so far, in order.
  std::vector<pid_t> shell_pids() const;
  // What each shell reported about its start: argument count and standard streams.
  std::vector<std::string> shell_details() const;
  // Waits until `count` shells have recorded their call; returns the calls then.
  std::vector<std::string> wait_for_shell_calls(
      std::size_t count, std::chrono::milliseconds limit = event_limit) const;

  // Writes the data folder's "port.txt" or session record (creating the data folder).
  void write_port_file(const std::string& content) const;
  void write_record(const std::string& content) const;
  std::optional<std::string> read_record() const;

 private:
  std::filesystem::path root_;
  std::string install_name_;
  bool ok_ = false;
  mutable int runs_ = 0;
};

// {"Directory":...,"Port":...,"Token":...} with the given values.
std::string record_text(const std::string& directory, std::uint16_t port, const std::string& token);

// A loopback port that was free a moment ago.
std::uint16_t free_port();

// The process's open descriptors and what each refers to ("/dev/null", "socket:[123]").
std::map<int, std::string> open_descriptors(pid_t pid);

// True when a listener could bind 127.0.0.1:port now (then released).
bool port_is_free(std::uint16_t port);

// Holds a listening socket on 127.0.0.1:port (0: one the system chooses) until destroyed.
class held_port {
 public:
  explicit held_port(std::uint16_t port = 0);
  ~held_port();
  held_port(const held_port&) = delete;
  held_port& operator=(const held_port&) = delete;
  // 0 when the port could not be taken.
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Creates an empty file (a shell's release signal).
void touch(const std::filesystem::path& file);

// True when a TCP connection to 127.0.0.1:port is accepted.
bool accepts_connections(std::uint16_t port);

// The TCP ports on which the process listens, from /proc.
std::vector<std::uint16_t> listening_ports(pid_t pid);

// The process's TCP sockets other than its listeners (connections in any state), from /proc.
std::size_t tcp_connections(pid_t pid);

}  // namespace clipboard_host::testing
