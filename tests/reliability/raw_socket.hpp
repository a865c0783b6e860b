// Plain loopback sockets held by the hundred for load tests, without an io_context apiece, and
// a process's descriptors, threads and memory from /proc (its children: process_checks.hpp).
#pragma once

#include "tests/support/process_checks.hpp"
#include "tests/support/waiting.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace clipboard_host::testing {

class raw_socket {
 public:
  // Connects to 127.0.0.1:port; check ok() afterwards.
  explicit raw_socket(std::uint16_t port);
  ~raw_socket();
  raw_socket(raw_socket&& other) noexcept;
  raw_socket& operator=(raw_socket&&) = delete;
  raw_socket(const raw_socket&) = delete;
  raw_socket& operator=(const raw_socket&) = delete;

  bool ok() const { return fd_ >= 0; }
  // False when the bytes could not all be written within `limit` (the server closed, for
  // instance). What the server answered before stays readable.
  bool send(std::string_view bytes, std::chrono::milliseconds limit = event_limit);
  // Reads until `text` has arrived in what was read so far; false at EOF or the deadline.
  bool receive_until(std::string_view text, std::chrono::milliseconds limit);
  // True when the peer closed (EOF or reset) within `limit`; data that arrives is kept.
  bool closed_by_peer(std::chrono::milliseconds limit);
  // True when the peer has closed by now, without waiting.
  bool closed_now() { return closed_by_peer(std::chrono::milliseconds(0)); }
  // Shuts down the sending side (the peer reads end of input); receiving goes on.
  void shut_down_sending();
  // Closes at once with a reset instead of an orderly close.
  void reset();
  const std::string& received() const { return received_; }
  void forget_received() { received_.clear(); }

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

// Raises this process's open-descriptor limit to its hard limit (children inherit it).
void raise_descriptor_limit();

// The number of open descriptors of a process, -1 when unreadable.
int descriptor_count(pid_t pid);

// The resident memory of a process in KiB, -1 when unreadable.
long resident_kib(pid_t pid);

// The number of threads of a process, -1 when unreadable.
int thread_count(pid_t pid);

// True when a file whose name starts with `prefix` (such as "libcurl.so") is mapped into the
// process, from /proc/<pid>/maps.
bool maps_file(pid_t pid, std::string_view prefix);

}  // namespace clipboard_host::testing
