#include "clipboard-host/server/connection_registry.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace clipboard_host::server {
namespace {

// Connections on a loop that is not run: the closes the registry chooses stay on their way until
// the test runs the loop.
struct idle_connections {
  explicit idle_connections(connection_registry& registry) : registry_(registry) {}

  boost::asio::io_context loop;

  void open(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      sockets_.emplace_back(loop);
      places_.push_back(registry_.enter(loop.get_executor(), sockets_.back()));
      places_.back()->set_idle(true);
    }
  }

  // Ends the first `count` connections, as their coroutines do once their socket was closed.
  void end_first(std::size_t count) {
    for (std::size_t i = 0; i < count && i < places_.size(); ++i) places_[i].reset();
  }

 private:
  connection_registry& registry_;
  std::deque<boost::asio::ip::tcp::socket> sockets_;
  std::vector<std::unique_ptr<connection_registry::registration>> places_;
};

TEST(ConnectionRegistry, LetsOnlyAFewClosesBeOnTheirWayAtOnce) {
  constexpr std::size_t bound = 4;
  connection_registry registry(bound);
  idle_connections connections(registry);
  connections.open(bound + connection_registry::max_pending_closes + 2);

  // At the bound each newcomer closes an idle one, until that many closes have not run yet.
  for (std::size_t i = 0; i < connection_registry::max_pending_closes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(registry.make_room());
  }
  EXPECT_FALSE(registry.make_room());

  // The closes run and their connections end: there is room to close again.
  connections.loop.run();
  connections.end_first(connection_registry::max_pending_closes);
  EXPECT_TRUE(registry.make_room());
}

TEST(ConnectionRegistry, CountsAConnectionLetInBeforeItsCoroutineEnters) {
  connection_registry registry(2);
  EXPECT_TRUE(registry.make_room());
  EXPECT_TRUE(registry.make_room());
  // Neither has entered yet, and none is idle to make room.
  EXPECT_FALSE(registry.make_room());
}

}  // namespace
}  // namespace clipboard_host::server
