// Load on the real executable over loopback: slow header tricklers, idle keep-alive
// connections and a crowd of notification requests, each bounded in size and time.
#include "tests/reliability/raw_socket.hpp"
#include "tests/reliability/running_host.hpp"
#include "tests/support/process_checks.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the health route again and again on fresh connections until stopped; counts answers
// that were not the banner, and the answers to requests sent after open_window() that came
// before close_window().
class health_watch {
 public:
  health_watch(std::uint16_t port, std::string request)
      : thread_([this, port, request = std::move(request)] {
          while (!stop_) {
            const bool open_when_sent = window_ == window::open;
            raw_socket socket(port);
            const bool ok = socket.ok() && socket.send(request) &&
                            socket.receive_until("Brindova desktop", event_limit) &&
                            socket.received().starts_with("HTTP/1.1 200");
            ++(ok ? answered_ : failed_);
            if (ok && open_when_sent && window_ == window::open) ++answered_in_window_;
            std::this_thread::sleep_for(50ms);
          }
        }) {}
  ~health_watch() { stop(); }
  void open_window() { window_ = window::open; }
  void close_window() { window_ = window::closed; }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int answered() const { return answered_; }
  int failed() const { return failed_; }
  int answered_in_window() const { return answered_in_window_; }

 private:
  enum class window { not_yet, open, closed };
  std::atomic<bool> stop_{false};
  std::atomic<window> window_{window::not_yet};
  std::atomic<int> answered_{0};
  std::atomic<int> failed_{0};
  std::atomic<int> answered_in_window_{0};
  std::thread thread_;
};

class Load : public running_host {
 protected:
  void SetUp() override {
    raise_descriptor_limit();
    running_host::SetUp();
  }
  std::string health_request() const {
    return "GET " + route("health") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  }
};

TEST_F(Load, SlowHeaderConnectionsAreClosedWhileHealthKeepsAnswering) {
  health_watch watch(port(), health_request());
  // Taken before the connections exist, so that the time measured can only be longer than
  // their lives.
  const auto opened = std::chrono::steady_clock::now();
  std::vector<raw_socket> slow;
  slow.reserve(500);
  for (int i = 0; i < 500; ++i) {
    slow.emplace_back(port());
    ASSERT_TRUE(slow.back().ok()) << "connection " << i;
  }
  // Health requests sent from now on and answered while every slow connection is still open
  // show that the tricklers hold up no one.
  watch.open_window();
  // One header byte per connection every 200 ms, never finishing the header block.
  const std::string header = "GET " + route("health") + " HTTP/1.1\r\nHost: " + host() +
                             "\r\nX-Slow: " + std::string(200, 'a');
  std::size_t sent = 0;
  std::size_t closed = 0;
  std::optional<std::chrono::steady_clock::time_point> first_closed;
  while (closed < slow.size() && std::chrono::steady_clock::now() - opened < event_limit) {
    closed = 0;
    for (auto& socket : slow) {
      if (socket.closed_now() || !socket.send(header.substr(sent % header.size(), 1))) ++closed;
    }
    if (closed > 0 && !first_closed) {
      first_closed = std::chrono::steady_clock::now();
      watch.close_window();
    }
    ++sent;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(closed, slow.size());
  // Closed by the 3 s header deadline, not earlier on some other ground.
  ASSERT_TRUE(first_closed);
  EXPECT_GE(*first_closed - opened, 2900ms);
  watch.stop();
  EXPECT_EQ(watch.failed(), 0);
  EXPECT_GE(watch.answered_in_window(), 1) << watch.answered() << " answered in all";
}

TEST_F(Load, IdleKeepAliveConnectionsDoNotStopNewOnes) {
  const auto memory_before = resident_kib(process_->pid());
  std::vector<raw_socket> idle;
  idle.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    idle.emplace_back(port());
    ASSERT_TRUE(idle.back().ok()) << "connection " << i;
    ASSERT_TRUE(idle.back().send(health_request()));
  }
  for (auto& socket : idle) ASSERT_TRUE(socket.receive_until("Brindova desktop", event_limit));
  // All 1,000 stay open and idle; new connections are still served at once.
  for (int i = 0; i < 20; ++i) {
    raw_socket fresh(port());
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(fresh.send(health_request()));
    EXPECT_TRUE(fresh.receive_until("Brindova desktop", event_limit)) << "request " << i;
  }
  // And each idle one can still be used again.
  for (std::size_t i = 0; i < idle.size(); i += 100) {
    idle[i].forget_received();
    ASSERT_TRUE(idle[i].send(health_request()));
    EXPECT_TRUE(idle[i].receive_until("Brindova desktop", event_limit)) << "connection " << i;
  }
  const auto memory_after = resident_kib(process_->pid());
  ASSERT_GT(memory_before, 0);
  // A generous bound per connection, sanitizer builds included: memory grows with the
  // connections but nothing is kept per request.
  EXPECT_LT(memory_after - memory_before, 1000 * 256) << memory_before << " KiB before";
}

// The notification reader's child: a shell script standing in for PowerShell under a
// SystemRoot of the test's own that records each start and any overlap with another.
class NotificationCrowd : public Load {
 protected:
  void SetUp() override {
    const auto folder = scratch_.path() / "windows" / "System32" / "WindowsPowerShell" / "v1.0";
    fs::create_directories(folder);
    records_ = scratch_.path() / "records";
    fs::create_directories(records_);
    const auto program = folder / "powershell.exe";
    std::ofstream(program)
        << "#!/bin/sh\n"
           "D='"
        << records_.string()
        << "'\n"
           "cat > /dev/null\n"
           "if [ -e \"$D/hang\" ]; then\n"
           "  echo $$ >> \"$D/hangs\"\n"
           "  exec sleep 30\n"
           "fi\n"
           "mkdir \"$D/running\" 2>/dev/null || echo overlap >> \"$D/overlaps\"\n"
           "echo $$ >> \"$D/starts\"\n"
           "sleep 1\n"
           "rmdir \"$D/running\"\n"
           "printf '%s\\n' '{\"status\":\"ok\",\"messages\":[]}'\n";
    fs::permissions(program, fs::perms::owner_all);
    ::setenv("SystemRoot", (scratch_.path() / "windows").c_str(), 1);
    Load::SetUp();
    ::unsetenv("SystemRoot");
  }

  std::vector<std::string> lines(const std::string& name) const {
    std::vector<std::string> result;
    std::ifstream in(records_ / name);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  fs::path records_;
};

constexpr std::string_view monitor_body =
    R"({"since":1,"monitors":[{"name":"Family","kind":"group"}]})";

TEST_F(NotificationCrowd, TwoHundredAtOnceRunOneChildAndTheRestAreBusy) {
  std::vector<raw_socket> crowd;
  crowd.reserve(200);
  for (int i = 0; i < 200; ++i) {
    crowd.emplace_back(port());
    ASSERT_TRUE(crowd.back().ok());
  }
  const auto request = page_post("wechat-notifications", monitor_body);
  for (auto& socket : crowd) ASSERT_TRUE(socket.send(request));
  int ok = 0;
  int busy = 0;
  for (auto& socket : crowd) {
    socket.closed_by_peer(event_limit);
    const auto& text = socket.received();
    if (text.starts_with("HTTP/1.1 200") &&
        text.ends_with("{\"status\":\"ok\",\"messages\":[]}\n")) {
      ++ok;
    } else if (text.starts_with("HTTP/1.1 503") &&
               text.ends_with("\r\n\r\nnotification reader busy\n")) {
      ++busy;
    } else {
      ADD_FAILURE() << "unexpected answer: " << text;
    }
  }
  EXPECT_GE(ok, 1);
  EXPECT_EQ(ok + busy, 200);
  EXPECT_EQ(static_cast<int>(lines("starts").size()), ok);
  EXPECT_THAT(lines("overlaps"), ::testing::IsEmpty());
  // The reader is free again.
  const auto after = send(request);
  EXPECT_EQ(after.result_int(), 200) << after.body();
  EXPECT_EQ(zombie_children(process_->pid()), 0);
}

TEST_F(NotificationCrowd, DroppedRequestsLeaveNoChildZombieOrDescriptor) {
  // Every child now hangs until killed.
  touch(records_ / "hang");
  const auto request = page_post("wechat-notifications", monitor_body);
  const pid_t server = process_->pid();
  int baseline = -1;
  for (std::size_t round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t child = -1;
    {
      // The reader is free again only once the killed child has been reaped, a moment after it
      // is gone: a request that comes sooner is told "busy" and asks again.
      std::optional<raw_socket> page;
      const auto deadline = std::chrono::steady_clock::now() + event_limit;
      while (lines("hangs").size() <= round && std::chrono::steady_clock::now() < deadline) {
        if (!page || page->closed_now()) {
          if (page && !page->received().ends_with("\r\n\r\nnotification reader busy\n")) {
            FAIL() << "unexpected answer: " << page->received();
          }
          page.emplace(port());
          ASSERT_TRUE(page->ok() && page->send(request));
        }
        std::this_thread::sleep_for(5ms);
      }
      const auto hangs = lines("hangs");
      ASSERT_EQ(hangs.size(), round + 1);
      child = static_cast<pid_t>(std::strtol(hangs.back().c_str(), nullptr, 10));
    }
    EXPECT_TRUE(process_is_gone(child));
    if (round == 0) {
      // The baseline is taken once the server is done with the first drop: the child reaped
      // and the page's connection closed.
      ASSERT_TRUE(wait_until([server] {
        return zombie_children(server) == 0 && living_children(server) == 1 &&
               tcp_connections(server) == 0;
      })) << tcp_connections(server)
          << " connections, " << zombie_children(server) << " zombies";
      baseline = descriptor_count(server);
    }
  }
  wait_until([&] { return descriptor_count(server) <= baseline && zombie_children(server) == 0; });
  EXPECT_LE(descriptor_count(server), baseline);
  EXPECT_EQ(zombie_children(server), 0);
  // Only the client shell is left as the launcher's child.
  EXPECT_EQ(living_children(server), 1);

  fs::remove(records_ / "hang");
  const auto after = send(request);
  EXPECT_EQ(after.result_int(), 200) << after.body();
}

// The route reads only the first JSON value of its body: a page that drops the request with
// the rest unread, sent late or never, still has its child killed.
TEST_F(NotificationCrowd, ADropWithTheBodyUnreadKillsTheChild) {
  touch(records_ / "hang");
  const pid_t server = process_->pid();
  const struct {
    std::string name;
    std::size_t declared;
    std::string sent_late;
  } cases[] = {
      {"trailing bytes sent late", 4, "\n \n "},
      {"trailing bytes sent late, more declared", 100'000, "  "},
      {"trailing bytes declared, never sent", 100'000, ""},
  };
  for (std::size_t round = 0; round < std::size(cases); ++round) {
    const auto& c = cases[round];
    SCOPED_TRACE(c.name);
    const auto whole =
        page_post("wechat-notifications", std::string(monitor_body) + std::string(c.declared, ' '));
    const auto request = whole.substr(0, whole.size() - c.declared);
    std::optional<raw_socket> page;
    // A request that comes before the last killed child was reaped is told "busy": ask again.
    const auto deadline = std::chrono::steady_clock::now() + event_limit;
    while (lines("hangs").size() <= round && std::chrono::steady_clock::now() < deadline) {
      if (!page || page->closed_now()) {
        page.emplace(port());
        ASSERT_TRUE(page->ok() && page->send(request));
      }
      std::this_thread::sleep_for(5ms);
    }
    const auto hangs = lines("hangs");
    ASSERT_EQ(hangs.size(), round + 1);
    const auto child = static_cast<pid_t>(std::strtol(hangs.back().c_str(), nullptr, 10));
    if (!c.sent_late.empty()) {
      ASSERT_TRUE(page->send(c.sent_late));
    }
    page.reset();
    EXPECT_TRUE(process_is_gone(child));
    // Gone is not yet reaped, and the reader is free only once the server has reaped the child:
    // a request told "busy" sooner would not be answered before the body it declared, which
    // the last case never sends, so the next round waits for the reap.
    wait_until([server] { return zombie_children(server) == 0 && living_children(server) == 1; });
    EXPECT_EQ(zombie_children(server), 0);
  }
  fs::remove(records_ / "hang");
}

}  // namespace
}  // namespace clipboard_host::testing
