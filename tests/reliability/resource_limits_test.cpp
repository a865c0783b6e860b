// The real executable out of descriptors and out of tasks: every request gets an answer (503
// where it needs what is missing), the program goes on, and it serves again once the shortage
// ends.
#include "clipboard-host/server/http_server.hpp"
#include "clipboard-host/server/resource_errc.hpp"
#include "tests/reliability/raw_socket.hpp"
#include "tests/reliability/running_host.hpp"
#include "tests/reliability/task_limit.hpp"
#include "tests/support/standin_process.hpp"

#include <gtest/gtest.h>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace clipboard_host::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr std::uint16_t feed_port = 9830;
constexpr auto answer_deadline = 60s;

// Waits until `count` sockets of `sockets` have received `text`, reading them in turn; the
// number seen when the deadline passed otherwise.
int wait_for_answers(std::deque<raw_socket>& sockets, std::string_view text, int count,
                     std::chrono::milliseconds limit = answer_deadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int seen = 0;
  for (;;) {
    seen = 0;
    for (auto& socket : sockets) {
      // Takes what has arrived, without waiting.
      if (socket.received().find(text) == std::string::npos) socket.closed_now();
      if (socket.received().find(text) != std::string::npos) ++seen;
    }
    if (seen >= count || std::chrono::steady_clock::now() >= deadline) return seen;
    std::this_thread::sleep_for(10ms);
  }
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// A descriptor limit of 256 for the program, set before it starts: its connection bound is 64.
class DescriptorLimit : public running_host {
 protected:
  void SetUp() override {
    raise_descriptor_limit();
    running_host::SetUp();
  }
  std::vector<std::string> wrapper() const override {
    return {"prlimit", "--nofile=256:256", "--"};
  }
  std::string keep_alive_health() const {
    return "GET " + route("health") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  }
};

TEST_F(DescriptorLimit, IdleConnectionsPastTheLimitLeaveTheProgramServing) {
  const pid_t server = process_->pid();
  const int at_rest = descriptor_count(server);
  std::deque<raw_socket> idle;
  for (int i = 0; i < 400; ++i) {
    idle.emplace_back(port());
    ASSERT_TRUE(idle.back().ok()) << i;
    ASSERT_TRUE(idle.back().send(keep_alive_health())) << i;
  }
  // Every one is answered: the oldest idle ones made room for the later ones.
  EXPECT_EQ(wait_for_answers(idle, "Brindova desktop", 400), 400);
  // The connections within their bound; a few more still lingering in their close.
  EXPECT_LE(descriptor_count(server), at_rest + 64 + 16) << "at rest " << at_rest;
  // The feed call needs a descriptor of its own (no service listens here: "backend offline").
  const auto feed = send(page_post("local-friend-feed",
                                   R"({"since":1,"monitors":[{"name":"Alice","kind":"direct"}]})"));
  EXPECT_EQ(feed.result_int(), 503);
  EXPECT_EQ(feed.body(), "backend offline\n");
  // The newest idle connection was left alone and serves its next request.
  idle.back().forget_received();
  ASSERT_TRUE(idle.back().send(keep_alive_health()));
  EXPECT_TRUE(idle.back().receive_until("Brindova desktop", answer_deadline));
  EXPECT_TRUE(alive(server));
  EXPECT_EQ(send(get(route("health"))).result_int(), 200);
}

// A task limit a few above what the program has at rest, beside a feed service and a cloud
// proxy that never answer: waiting requests by the dozen.
class TaskLimit : public running_host {
 protected:
  void SetUp() override {
    raise_descriptor_limit();
    proxy_ = start("proxy", json::object{{"mode", "stall_before_headers"}}, 0);
    ::setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(proxy_->port())).c_str(), 1);
    ::unsetenv("https_proxy");
    running_host::SetUp();
    ::unsetenv("HTTPS_PROXY");
  }

  std::unique_ptr<standin_process> start(const std::string& name, const json::object& scenario,
                                         std::uint16_t port) {
    auto process = start_http_standin(scenario, scratch_.path() / (name + ".jsonl"), port);
    if (!process) {
      ADD_FAILURE() << name << " did not start: " << process.error().message();
      return nullptr;
    }
    return std::make_unique<standin_process>(std::move(*process));
  }

  std::string cloud_request() const {
    return page_post(
        "ocr", json::serialize(json::object{
                   {"base", "https://ws-limit.cn-beijing.maas.aliyuncs.com/compatible-mode/v1"},
                   {"model", "qwen-vl-max"},
                   {"key", "sk-0123456789abcdef"},
                   {"image", "data:image/png;base64,iVBORw0KGgo="}}));
  }

  std::unique_ptr<standin_process> proxy_;
};

TEST_F(TaskLimit, WaitingRequestsBeyondTheTasksAnswer503AndTheProgramGoesOn) {
  if (!port_is_free(feed_port)) GTEST_SKIP() << "another program holds the feed service's port";
  const auto feed_service =
      start("feed", json::object{{"mode", "stall_before_headers"}}, feed_port);
  ASSERT_TRUE(feed_service);
  const pid_t server = process_->pid();
  task_limit limit(server, 3);
  if (!limit.ok()) GTEST_SKIP() << "no task limit here: " << limit.why_not();

  std::deque<raw_socket> feeds;
  std::deque<raw_socket> clouds;
  const std::string feed_request = page_post(
      "local-friend-feed", R"({"since":1,"monitors":[{"name":"Alice","kind":"direct"}]})");
  for (int i = 0; i < 60; ++i) {
    feeds.emplace_back(port());
    ASSERT_TRUE(feeds.back().send(feed_request));
    if (i % 2 == 0) {
      clouds.emplace_back(port());
      ASSERT_TRUE(clouds.back().send(cloud_request()));
    }
  }
  // The feed calls take no thread: each ends at its time-out. Of the cloud calls at most the
  // three tasks' worth wait for the proxy; every other one is refused.
  EXPECT_EQ(wait_for_answers(feeds, "backend offline\n", 60), 60);
  EXPECT_GE(wait_for_answers(clouds, "503 Service Unavailable\n", 27), 27);
  EXPECT_GT(limit.refused(), 0);
  EXPECT_TRUE(alive(server));
  // The page hangs up on the waiting ones; the program serves on.
  clouds.clear();
  EXPECT_EQ(send(get(route("health"))).result_int(), 200);
}

// The program out of descriptors just when a request needs one: a file not opened yet and a
// cloud call answer 503 (try again), not 404 (the file is gone) or 502 (the cloud's fault);
// with descriptors to spare again, each is answered as usual. The cloud proxy's port is held
// without a listener, so that every call is refused and none leaves a connection kept for the
// next.
class DescriptorShortage : public running_host {
 protected:
  void SetUp() override {
    raise_descriptor_limit();
    // Bound, never listening: nothing else can take the port, and a connection is refused.
    refusing_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(refusing_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(refusing_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(),
             1);
    ::unsetenv("https_proxy");
    running_host::SetUp();
    ::unsetenv("HTTPS_PROXY");
  }
  void TearDown() override {
    running_host::TearDown();
    if (refusing_ >= 0) ::close(refusing_);
  }

  // Puts the program's descriptor limit back as it was.
  struct restored_limit {
    pid_t pid;
    rlimit old;
    ~restored_limit() { ::prlimit(pid, RLIMIT_NOFILE, &old, nullptr); }
  };

  // Whether every socket the program holds is a listener or a local (Unix) one: a connection's
  // socket, in whatever state, is still to be closed, and its descriptor with it. One in its
  // last state (closed by both ends, the descriptor not yet) is in neither table, by its inode.
  static bool holds_no_connection(pid_t pid) {
    std::set<std::string> settled;
    const auto read_inodes = [&](const char* table, std::size_t column, bool listeners_only) {
      std::ifstream lines(table);
      std::string line;
      std::getline(lines, line);
      while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        if (words.size() <= column || (listeners_only && words[3] != "0A")) continue;
        settled.insert(words[column]);
      }
    };
    read_inodes("/proc/net/tcp", 9, true);
    read_inodes("/proc/net/unix", 6, false);
    for (const auto& [fd, what] : open_descriptors(pid)) {
      if (!what.starts_with("socket:[")) continue;
      if (!settled.contains(what.substr(8, what.size() - 9))) return false;
    }
    return true;
  }

  // Leaves the program one free descriptor (the next connection's) below its limit, once its
  // earlier connections are closed, until the returned guard goes.
  std::unique_ptr<restored_limit> leave_one_descriptor() {
    const pid_t pid = process_->pid();
    if (!wait_until([&] { return holds_no_connection(pid); })) {
      ADD_FAILURE() << "connections still open: " << tcp_connections(pid);
      return nullptr;
    }
    // Descriptors take the lowest free number: a limit of the second free one leaves the first.
    const auto open = open_descriptors(pid);
    int limit = 0;
    for (int free_seen = 0;; ++limit) {
      if (!open.contains(limit) && ++free_seen == 2) break;
    }
    rlimit old{};
    if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &old) != 0) return nullptr;
    const rlimit lowered{static_cast<rlim_t>(limit), old.rlim_max};
    if (::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr) != 0) return nullptr;
    // Made in place: a temporary's end would put the limit back at once.
    return std::unique_ptr<restored_limit>(new restored_limit{pid, old});
  }

  std::string cloud_request() const {
    return page_post(
        "ocr", json::serialize(json::object{
                   {"base", "https://ws-limit.cn-beijing.maas.aliyuncs.com/compatible-mode/v1"},
                   {"model", "qwen-vl-max"},
                   {"key", "sk-0123456789abcdef"},
                   {"image", "data:image/png;base64,iVBORw0KGgo="}}));
  }

  int refusing_ = -1;
};

TEST_F(DescriptorShortage, RequestsThatNeedADescriptorAnswer503) {
  const std::string unreachable = "无法连接云端识别，请检查网络\n";
  // libcurl is loaded, and its handles made, before the shortage.
  ASSERT_EQ(send(cloud_request()).body(), unreachable);
  // A file gone since the start is gone: 404. (This also takes the sanitizers' checks along the
  // failed open's path once with descriptors to spare, which they need.)
  std::filesystem::remove(install().install_folder() / "brindova.png");
  EXPECT_EQ(send(get("/brindova.png")).result_int(), 404);
  const struct {
    std::string name;
    std::string request;
    // Its answer once descriptors are free again.
    unsigned status_after;
  } cases[] = {
      {"a file not opened yet", get("/style.css"), 200},
      {"a cloud call", cloud_request(), 502},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const auto restore = leave_one_descriptor();
      ASSERT_TRUE(restore);
      raw_socket peer(port());
      ASSERT_TRUE(peer.ok());
      ASSERT_TRUE(peer.send(c.request));
      EXPECT_TRUE(peer.receive_until("\r\n\r\n503 Service Unavailable\n", answer_deadline))
          << peer.received() << process_->error_output();
      EXPECT_EQ(peer.received().rfind("HTTP/1.1 503 ", 0), 0u) << peer.received();
    }
    EXPECT_EQ(send(c.request).result_int(), c.status_after);
  }
}

// The program started with a few tasks' room from its first instruction, as a per-user task limit
// leaves it: whatever the room, it either serves (on as many threads as it could have) or ends
// at once with a message, never a crash or a hang.
TEST(TaskLimitAtStart, TheProgramServesOrEndsWithAMessage) {
  raise_descriptor_limit();
  for (const int room : {0, 1, 2, 3, 6}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " more tasks");
    scratch_directory scratch;
    host_install install(scratch.path());
    ASSERT_TRUE(install.ok());
    install.write_port_file(std::to_string(free_port()));
    // The launcher waits in its wrapper until the limit holds, then replaces it. (A build with
    // LeakSanitizer keeps it from its check at the end, which needs a thread of its own that the
    // limit may not leave.)
    const auto go = scratch.path() / "go";
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    const auto release = scratch.path() / "release";
    host_options options;
    options.shell = shell_behaviour{0, release};
    options.local_app_data = install.app_data().string();
    options.wrapper = {"sh", "-c",
                       "read line < \"$0\"; "
                       "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
                       "exec \"$@\"",
                       go.string()};
    auto process = install.start(options);
    ASSERT_TRUE(process);
    task_limit limit(process->pid(), room);
    if (!limit.ok()) GTEST_SKIP() << "no task limit here: " << limit.why_not();
    int writer = -1;
    // Opening for writing succeeds once the wrapper reads.
    ASSERT_TRUE(
        wait_until([&] { return (writer = ::open(go.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    ASSERT_EQ(::write(writer, "\n", 1), 1);
    ::close(writer);

    std::optional<int> ended;
    const bool settled = wait_until([&] {
      if (!ended) ended = process->wait(std::chrono::milliseconds(0));
      return ended || !install.shell_calls().empty();
    });
    ASSERT_TRUE(settled) << "neither served nor ended: " << process->error_output();
    if (!install.shell_calls().empty()) {
      const auto address = parse_page_url(install.shell_calls().front());
      ASSERT_TRUE(address);
      EXPECT_EQ(
          testing::exchange(address->port,
                            "GET /" + address->token + "/health HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(address->port) + "\r\nConnection: close\r\n\r\n")
              .result_int(),
          200);
      touch(release);
      EXPECT_EQ(process->wait(), 0) << process->error_output();
    } else {
      EXPECT_EQ(ended, 1) << process->error_output();
      EXPECT_NE(process->error_output().find("无法启动Calvetra客户端。"), std::string::npos)
          << process->error_output();
    }
    std::cout << "[ tasks    ] room " << room << ": "
              << (install.shell_calls().empty() ? "ended: " + process->error_output()
                                                : std::string("served\n"));
  }
}

// The server itself in this process, held to a few more tasks while it starts its loops: it
// serves on the threads it got, every connection in turn, or says that it got none.
TEST(TaskLimitAtStart, TheServerRunsOnTheThreadsItGets) {
  for (const int room : {0, 1, 2}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " more tasks");
    server::server_settings settings;
    settings.io_threads = 4;
    server::http_server http(settings);
    ASSERT_TRUE(http.listen("127.0.0.1", 0));
    result<void> started;
    {
      task_limit limit(::getpid(), room);
      if (!limit.ok()) GTEST_SKIP() << "no task limit here: " << limit.why_not();
      started = http.start([](const server::request&,
                              server::request_body&) -> boost::asio::awaitable<server::response> {
        co_return server::error_answer(server::http::status::ok, "served");
      });
    }
    if (room == 0) {
      EXPECT_EQ(started, result<void>(server::resource_errc::no_server_thread));
      continue;
    }
    ASSERT_TRUE(started);
    // More connections than loops: each loop that has a thread gets its turn.
    for (int i = 0; i < 8; ++i) {
      const auto answer =
          testing::exchange(http.port(), "GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(answer.body(), "served\n") << i;
    }
  }
}

}  // namespace
}  // namespace clipboard_host::testing
