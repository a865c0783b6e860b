// The server's open connections, for the bound on how many are open at once. When the bound is
// reached, the connection that has been idle the longest (waiting between keep-alive requests)
// is closed to make room; while there is room, an idle connection may wait as long as it likes.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace clipboard_host::server {

class connection_registry {
  struct entry;

 public:
  explicit connection_registry(std::size_t bound) : bound_(bound) {}
  connection_registry(const connection_registry&) = delete;
  connection_registry& operator=(const connection_registry&) = delete;

  // A connection's place in the registry, held for the connection's life on its own loop.
  class registration {
   public:
    registration(connection_registry& registry, std::list<entry>::iterator at)
        : registry_(&registry), at_(at) {}
    registration(const registration&) = delete;
    registration& operator=(const registration&) = delete;
    ~registration();

    // Marks the connection as waiting for its next request, or as busy again. Called on the
    // connection's loop.
    void set_idle(bool idle);

   private:
    connection_registry* registry_;
    std::list<entry>::iterator at_;
  };

  // Registers a connection served on `executor` through `socket`, which an idle close cancels.
  std::unique_ptr<registration> enter(boost::asio::any_io_executor executor,
                                      boost::asio::ip::tcp::socket& socket);

  // True when another connection fits, which then counts from now on, though it enters only
  // once its coroutine runs on its loop. At the bound it closes the oldest idle connection that
  // is not closing yet and counts it as gone; false when none is idle, or when
  // `max_pending_closes` closes have not run yet (the descriptors in use then stay within the
  // bound and those few).
  bool make_room();

  std::size_t bound() const { return bound_; }

  static constexpr std::size_t max_pending_closes = 8;

 private:
  struct idle_close_target {
    boost::asio::ip::tcp::socket& socket;
    bool idle = false;
  };
  struct entry {
    boost::asio::any_io_executor executor;
    std::shared_ptr<idle_close_target> target;
    bool idle = false;
    bool closing = false;
    std::chrono::steady_clock::time_point idle_since;
  };

  const std::size_t bound_;
  std::mutex mutex_;
  std::list<entry> entries_;
  // Connections chosen for an idle close that have not ended yet.
  std::size_t closing_ = 0;
  // Connections let in by make_room whose coroutines have not entered yet: on a busy machine
  // the accept loop can run far ahead of the loops that serve them.
  std::size_t arriving_ = 0;
};

}  // namespace clipboard_host::server
