// Runs the Python stand-in servers of tests/support/standin as child processes: start one, learn
// its port, read what it recorded; the child is killed when its owner goes away.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "tests/support/waiting.hpp"

#include <boost/json/object.hpp>

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace clipboard_host::testing {

// The folder that holds http_standin.py and connect_proxy.py.
std::filesystem::path standin_directory();

class standin_process {
 public:
  // Starts `python3 <script> <arguments...>` and waits (up to event_limit) for the port on the
  // first line of its output. Errors: the spawn's errno, or errc::timed_out / errc::protocol_error
  // when no port line came.
  static result<standin_process> start(const std::filesystem::path& script,
                                       const std::vector<std::string>& arguments);

  standin_process(standin_process&& other) noexcept;
  standin_process& operator=(standin_process&& other) noexcept;
  standin_process(const standin_process&) = delete;
  standin_process& operator=(const standin_process&) = delete;
  ~standin_process();

  std::uint16_t port() const noexcept { return port_; }

 private:
  standin_process() = default;
  void stop() noexcept;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::uint16_t port_ = 0;
};

// Starts http_standin.py answering by `scenario` and recording into `record`, on `port` (0: a port
// the system chooses).
result<standin_process> start_http_standin(const boost::json::object& scenario,
                                           const std::filesystem::path& record,
                                           std::uint16_t port = 0);

// Runs a program to completion with its output discarded; gives its exit status.
result<int> run_program(const std::vector<std::string>& argv);

// Reads a record file of the stand-ins: one JSON object per line (unreadable lines skipped).
std::vector<boost::json::object> read_records(const std::filesystem::path& file);

// Re-reads the record file until `done` holds for its records or `limit` passes; returns the
// last records read.
std::vector<boost::json::object> wait_for_records(
    const std::filesystem::path& file,
    const std::function<bool(const std::vector<boost::json::object>&)>& done,
    std::chrono::milliseconds limit = event_limit);

// The records whose "event" member equals `event`.
std::vector<boost::json::object> records_of(const std::vector<boost::json::object>& records,
                                            std::string_view event);

// A text member of a record, or empty text when it is missing or not text.
std::string record_text(const boost::json::object& record, std::string_view key);

// The value of header `name` (as the client spelt it) in a request record, or empty text.
std::string record_header(const boost::json::object& request, std::string_view name);

}  // namespace clipboard_host::testing
