// Peers too slow to be served for ever, over real loopback sockets: a page that stops reading an
// event stream or a file, and a body that trickles in. Each ends within its bound and frees what
// it held; a page that reads slowly keeps its stream. (The client's socket options are POSIX's.)
#include "clipboard-host/server/file_serving.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/waiting.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace clipboard_host::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A plain blocking client socket whose reads give up after the tests' deadline.
class peer_socket {
 public:
  explicit peer_socket(unsigned short port) : socket_(io_) {
    socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(testing::event_limit);
    const timeval timeout{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  // False when the server no longer takes bytes.
  bool send(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
    return !ec;
  }
  // Reads what has come, waiting for it; false at the connection's end (or the deadline).
  bool read_some() {
    boost::system::error_code ec;
    const auto n = socket_.read_some(asio::buffer(scratch_), ec);
    received_.append(scratch_.data(), n);
    return !ec;
  }
  // Takes what has come without waiting.
  void take_arrived() {
    const auto n = ::recv(socket_.native_handle(), scratch_.data(), scratch_.size(), MSG_DONTWAIT);
    if (n > 0) received_.append(scratch_.data(), static_cast<std::size_t>(n));
  }
  const std::string& received() const { return received_; }
  void forget_received() { received_.clear(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::array<char, 64 * 1024> scratch_;
  std::string received_;
};

// A producer with a piece always ready, far larger together than the sockets' buffers: how many
// pieces it was asked for, and whether it is gone.
struct endless_source {
  std::atomic<int> asked = 0;
  std::atomic<bool> gone = false;
};

body_producer endless_pieces(const std::shared_ptr<endless_source>& source) {
  const std::shared_ptr<void> on_end(nullptr, [source](void*) { source->gone = true; });
  return [source, on_end]() -> asio::awaitable<std::optional<std::string>> {
    ++source->asked;
    co_return std::string(64 * 1024, 'x');
  };
}

constexpr std::string_view stream_request = "GET /events HTTP/1.1\r\nHost: h\r\n\r\n";

class StreamWriteDeadline : public ::testing::Test {
 protected:
  void start(std::chrono::milliseconds write_timeout) {
    server_settings settings;
    settings.write_timeout = write_timeout;
    server_.emplace(settings);
    ASSERT_TRUE(server_->listen("127.0.0.1", 0));
    server_->start([source = source_](const request&, request_body&) -> asio::awaitable<response> {
      response answer;
      answer.stream = endless_pieces(source);
      co_return answer;
    });
  }
  std::shared_ptr<endless_source> source_ = std::make_shared<endless_source>();
  std::optional<http_server> server_;
};

TEST_F(StreamWriteDeadline, APageThatStopsReadingHasItsStreamEnded) {
  start(300ms);
  peer_socket page(server_->port());
  ASSERT_TRUE(page.send(stream_request));
  // Nothing is read: the writes fill the sockets' buffers, then make no progress.
  EXPECT_TRUE(testing::wait_until([&] { return source_->gone.load(); }))
      << "the producer is still held after " << source_->asked << " pieces";
  // What the buffers held, then the connection's end.
  while (page.read_some()) page.forget_received();
  // The server serves on.
  peer_socket next(server_->port());
  ASSERT_TRUE(next.send(stream_request));
  EXPECT_TRUE(next.read_some());
  EXPECT_EQ(next.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << next.received();
}

TEST_F(StreamWriteDeadline, APageThatReadsSlowlyKeepsItsStream) {
  const auto write_timeout = 2000ms;
  start(write_timeout);
  peer_socket page(server_->port());
  ASSERT_TRUE(page.send(stream_request));
  const auto started = std::chrono::steady_clock::now();
  // The page reads in bursts, with pauses well within the deadline, for twice the deadline's
  // length: each burst lasts until the server has written more.
  while (std::chrono::steady_clock::now() - started < 2 * write_timeout) {
    // The page's slowness, not a wait for something to happen.
    std::this_thread::sleep_for(write_timeout / 8);
    const int before = source_->asked;
    while (source_->asked == before) {
      ASSERT_TRUE(page.read_some()) << "the stream ended";
      page.forget_received();
    }
  }
  EXPECT_FALSE(source_->gone);
}

// A peer that asks for a file far larger than the sockets' buffers and reads none of it holds
// its connection only until the write deadline: with room for one connection, the next peer is
// served once it is gone.
TEST(FileWriteDeadline, APeerThatStopsReadingAFileGivesUpItsConnection) {
  // The peers hang up in mid-file, and this process, unlike the program, leaves SIGPIPE at its
  // default: the server's threads must not end it.
  std::signal(SIGPIPE, SIG_DFL);
  testing::scratch_directory folder;
  ASSERT_FALSE(folder.path().empty());
  std::error_code ec;
  // Sparse: no disk is written for it.
  { std::ofstream(folder.path() / "large.bin", std::ios::binary); }
  std::filesystem::resize_file(folder.path() / "large.bin", 256u << 20, ec);
  ASSERT_FALSE(ec) << ec.message();

  server_settings settings;
  settings.write_timeout = 300ms;
  settings.connection_bound = 1;
  http_server server(settings);
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  server.start(
      [install = folder.path()](const request& req, request_body&) -> asio::awaitable<response> {
        co_return serve_file(req.headers, req.path, install);
      });
  constexpr std::string_view file_request = "GET /large.bin HTTP/1.1\r\nHost: h\r\n\r\n";
  peer_socket stuck(server.port());
  ASSERT_TRUE(stuck.send(file_request));
  // Waits in the listener's queue while the stuck peer holds the only place.
  peer_socket next(server.port());
  ASSERT_TRUE(next.send(file_request));
  EXPECT_TRUE(next.read_some()) << "the next peer was not served";
  EXPECT_EQ(next.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << next.received().substr(0, 200);
}

// Reads the body to its end; a failed read is answered as a route would, which the server
// replaces when the body came too slowly.
asio::awaitable<response> read_whole_body(const request&, request_body& body) {
  std::array<char, 4096> chunk;
  for (;;) {
    auto got = co_await body.read_some(chunk);
    if (!got) co_return error_answer(http::status::bad_request, "body read failed");
    if (*got == 0) break;
  }
  co_return error_answer(http::status::ok, "read");
}

// A body that keeps coming, a byte or so at a time, but far below the least rate, is answered
// 408 once its time is up, whatever its framing, and the connection ends.
TEST(SlowBody, ATrickledBodyIsAnswered408WhenItsTimeIsUp) {
  server_settings settings;
  settings.body_timeout = 2s;
  // Any trickle is far below it: the body's time is the idle time-out's length.
  settings.body_min_rate = std::size_t{1} << 30;
  http_server server(settings);
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  server.start(read_whole_body);
  const struct {
    std::string_view name;
    std::string_view framing;
    std::string_view piece;
  } cases[] = {
      {"a length", "Content-Length: 1000000000\r\n", "a"},
      {"chunks", "Transfer-Encoding: chunked\r\n", "1\r\na\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_socket peer(server.port());
    ASSERT_TRUE(
        peer.send("POST /upload HTTP/1.1\r\nHost: h\r\n" + std::string(c.framing) + "\r\n"));
    const auto deadline = std::chrono::steady_clock::now() + testing::event_limit;
    // Sends without a pause, so that only the total bound can end the body, never the idle one.
    for (int sent = 0; peer.received().find("\r\n\r\n") == std::string::npos; ++sent) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no answer";
      if (!peer.send(c.piece)) break;
      if (sent % 64 == 0) peer.take_arrived();
    }
    while (peer.read_some()) {
    }
    EXPECT_EQ(peer.received().rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u)
        << peer.received().substr(0, 200);
    EXPECT_TRUE(peer.received().ends_with("\r\n\r\n408 Request Timeout\n"))
        << peer.received().substr(0, 200);
  }
}

}  // namespace
}  // namespace clipboard_host::server
