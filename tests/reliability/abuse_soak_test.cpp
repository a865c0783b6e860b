// An abuse soak on the real executable. For about a minute, requests to every route and the
// file server are given up at random points (inside the head or the body, right after sending,
// while the answer is read; by a reset, a half-close or a plain close), beside a steady stream
// of well-behaved requests that must all be answered. Afterwards the program still serves, and
// its descriptors, threads, memory and children are back near what they were after a warm-up.
// Its hostile phase (at the end) does the same with requests built to do harm.
#include "clipboard-host/core/base64.hpp"
#include "tests/reliability/raw_socket.hpp"
#include "tests/reliability/running_host.hpp"
#include "tests/reliability/task_limit.hpp"
#include "tests/support/standin_process.hpp"

#include <gtest/gtest.h>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace http = boost::beast::http;
using namespace std::chrono_literals;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CLIPBOARD_HOST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CLIPBOARD_HOST_SANITIZED 1
#endif

// A sanitized program is several times slower and keeps freed memory in quarantine: the soak is
// shorter there and the memory bound wider.
#ifdef CLIPBOARD_HOST_SANITIZED
constexpr auto soak_time = 30s;
constexpr int soak_requests = 300;
constexpr long memory_bound_kib = 256 * 1024;
#else
constexpr auto soak_time = 60s;
constexpr int soak_requests = 600;
constexpr long memory_bound_kib = 32 * 1024;
#endif

// Deadlines for events, not for speed: generous for a loaded 2-core machine.
constexpr auto answer_deadline = 20s;
constexpr auto settle_deadline = 60s;

constexpr std::uint16_t feed_port = 9830;
constexpr std::size_t large_size = 16 << 20;
constexpr std::size_t small_size = 3000;

// One request as sent, with where its head ends.
struct request {
  std::string name;
  std::string bytes;
  std::size_t head_size = 0;
};

std::size_t head_size(const std::string& bytes) { return bytes.find("\r\n\r\n") + 4; }

// Where a request is given up and how its connection ends.
enum class give_up_point { inside_head, inside_body, after_sending, while_reading };
enum class ending { reset, half_close, plain_close };

constexpr std::string_view point_names[] = {"inside the head", "inside the body",
                                            "right after sending", "while reading"};
constexpr std::string_view ending_names[] = {"reset", "half-close", "close"};

// A connection given up but not yet closed, so that several are open at once.
struct abandoned {
  raw_socket socket;
  ending end;
};

// What the program uses, read from /proc.
struct usage {
  int descriptors = -1;
  int threads = -1;
  long resident_kib = -1;
  int living_children = -1;
  int zombie_children = -1;
};

usage usage_of(pid_t pid) {
  return {descriptor_count(pid), thread_count(pid), resident_kib(pid), living_children(pid),
          zombie_children(pid)};
}

std::ostream& operator<<(std::ostream& out, const usage& u) {
  return out << u.descriptors << " descriptors, " << u.threads << " threads, " << u.resident_kib
             << " KiB resident, " << u.living_children << " living and " << u.zombie_children
             << " zombie children";
}

// Waits until the program's usage is within `bound` (its children exactly as many), or the
// settle deadline has passed; the last usage seen.
usage settle_within(pid_t pid, const usage& bound) {
  usage seen;
  const auto deadline = std::chrono::steady_clock::now() + settle_deadline;
  do {
    seen = usage_of(pid);
    if (seen.descriptors <= bound.descriptors && seen.threads <= bound.threads &&
        seen.resident_kib <= bound.resident_kib && seen.living_children == bound.living_children &&
        seen.zombie_children == 0) {
      break;
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return seen;
}

// The seed of this run: CLIPBOARD_HOST_SOAK_SEED repeats an earlier one.
std::uint32_t soak_seed() {
  if (const char* given = std::getenv("CLIPBOARD_HOST_SOAK_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

// Sends a request on a fresh connection and reads its whole answer.
std::optional<http::response<http::string_body>> ask(std::uint16_t port, const request& r) {
  server_connection connection(port);
  connection.send(r.bytes);
  return connection.read_answer(answer_deadline);
}

class AbuseSoak : public running_host {
 protected:
  void SetUp() override {
    raise_descriptor_limit();
    // The notification reader's child: a stand-in for PowerShell under a SystemRoot of the
    // test's own that answers at once.
    const auto folder = scratch_.path() / "windows" / "System32" / "WindowsPowerShell" / "v1.0";
    fs::create_directories(folder);
    const auto program = folder / "powershell.exe";
    std::ofstream(program) << "#!/bin/sh\n"
                              "cat > /dev/null\n"
                              "printf '%s\\n' '{\"status\":\"ok\",\"messages\":[]}'\n";
    fs::permissions(program, fs::perms::owner_all);
    // The cloud call goes through a proxy that resets every tunnel: as far as a call gets here
    // without a trusted cloud.
    proxy_ = start_standin("proxy", json::object{{"mode", "reset"}}, 0);
    ::setenv("SystemRoot", (scratch_.path() / "windows").c_str(), 1);
    ::setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(proxy_->port())).c_str(), 1);
    ::unsetenv("https_proxy");
    running_host::SetUp();
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("SystemRoot");
  }

  void prepare_install(const fs::path& install_folder) override {
    fs::create_directories(install_folder / "tutorial");
    std::ofstream(install_folder / "tutorial" / "large.jpg", std::ios::binary)
        << std::string(large_size, '\xff');
    std::ofstream(install_folder / "tutorial" / "small.jpg", std::ios::binary)
        << std::string(small_size, '\xd8');
  }

  std::unique_ptr<standin_process> start_standin(const std::string& name,
                                                 const json::object& scenario, std::uint16_t port) {
    auto process = start_http_standin(scenario, scratch_.path() / (name + ".jsonl"), port);
    if (!process) {
      ADD_FAILURE() << name << " did not start: " << process.error().message();
      std::abort();
    }
    return std::make_unique<standin_process>(std::move(*process));
  }

  // Every route and the file server, as the page asks for them; local recognition only with
  // bodies refused before any recognizer runs.
  std::vector<request> requests() const {
    const std::string same_site = "Sec-Fetch-Site: same-origin\r\n";
    const std::string cloud = json::serialize(
        json::object{{"base", "https://ws-soak.cn-beijing.maas.aliyuncs.com/compatible-mode/v1"},
                     {"model", "qwen-vl-max"},
                     {"key", "sk-0123456789abcdef"},
                     {"image", "data:image/png;base64,iVBORw0KGgo="}});
    std::vector<request> all = {
        {"health", get(route("health"))},
        {"ping", get(route("ping"), same_site)},
        {"clipboard text", get(route("text"), same_site)},
        {"notifications",
         page_post("wechat-notifications",
                   R"({"since":1,"monitors":[{"name":"Family","kind":"group"}]})")},
        {"feed relay", page_post("local-friend-feed",
                                 R"({"since":1,"monitors":[{"name":"Alice","kind":"direct"}]})")},
        {"cloud recognition", page_post("ocr", cloud)},
        {"local recognition, not an image",
         page_post("ocr-local", R"({"image":"data:text/plain;base64,bm90IGFuIGltYWdl"})")},
        {"local recognition, malformed", page_post("ocr-local", R"({"image":"data:ima)")},
        {"page", get("/index.html")},
        {"small file", get("/tutorial/small.jpg")},
        {"large file", get("/tutorial/large.jpg")},
        {"large file, one range", get("/tutorial/large.jpg", "Range: bytes=1000000-1999999\r\n")},
        {"large file, two ranges", get("/tutorial/large.jpg", "Range: bytes=0-99,8000000-\r\n")},
        {"small file, suffix range", get("/tutorial/small.jpg", "Range: bytes=-100\r\n")},
    };
    for (auto& r : all) r.head_size = head_size(r.bytes);
    return all;
  }

  std::unique_ptr<standin_process> proxy_;
};

// Checks answers of the well-behaved stream against the answers read before the soak.
class answer_book {
 public:
  void learn(const std::string& name, http::response<http::string_body> answer) {
    expected_.emplace(name, std::move(answer));
  }
  void allow_shortage() { allow_shortage_ = true; }
  // Empty when `answer` is what `name` answers; otherwise what differed.
  std::string check(const request& r,
                    const std::optional<http::response<http::string_body>>& answer) const {
    if (!answer) return r.name + ": no answer";
    const auto& expected = expected_.at(r.name);
    // The notification reader runs one child at a time: a request while a dropped one's child
    // still runs is told so.
    const bool busy = r.name == "notifications" && answer->result_int() == 503 &&
                      answer->body() == "notification reader busy\n";
    if (busy) return {};
    // Under a task limit, waiting work beyond the threads there are is refused as a shortage,
    // and a notification reader whose child cannot start is unavailable.
    const bool short_of_threads =
        allow_shortage_ && answer->result_int() == 503 &&
        (answer->body() == "503 Service Unavailable\n" ||
         (r.name == "notifications" && answer->body() == "notification reader unavailable\n"));
    if (short_of_threads) return {};
    // Local recognition takes its one slot before it reads a body: a request while a given-up
    // upload still holds it is told so.
    const bool recognizing = r.name.starts_with("local recognition") &&
                             answer->result_int() == 503 && answer->body() == "本机文字识别正忙\n";
    if (recognizing) return {};
    if (answer->result_int() == expected.result_int() &&
        without_boundary(*answer) == without_boundary(expected)) {
      return {};
    }
    return r.name + ": " + std::to_string(answer->result_int()) + " with " +
           std::to_string(answer->body().size()) + " bytes: " + answer->body().substr(0, 200);
  }

 private:
  // The body with a multipart answer's boundary, drawn anew for each answer, taken out.
  static std::string without_boundary(const http::response<http::string_body>& answer) {
    const std::string type(answer[http::field::content_type]);
    const auto at = type.find("boundary=");
    std::string body = answer.body();
    if (at == std::string::npos) return body;
    const std::string boundary = type.substr(at + 9);
    for (auto found = body.find(boundary); found != std::string::npos;
         found = body.find(boundary, found)) {
      body.erase(found, boundary.size());
    }
    return body;
  }

  std::map<std::string, http::response<http::string_body>> expected_;
  bool allow_shortage_ = false;
};

// Sends well-behaved requests one after another on another thread until stopped.
class steady_stream {
 public:
  steady_stream(std::uint16_t port, std::vector<request> requests, const answer_book& book)
      : thread_([this, port, requests = std::move(requests), &book] {
          for (std::size_t i = 0; !stop_; ++i) {
            const auto& r = requests[i % requests.size()];
            const auto problem = book.check(r, ask(port, r));
            ++(problem.empty() ? answered_ : failed_);
            if (!problem.empty()) {
              std::lock_guard lock(mutex_);
              if (problems_.size() < 10) problems_.push_back(problem);
            }
          }
        }) {}
  ~steady_stream() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int answered() const { return answered_; }
  int failed() const { return failed_; }
  std::vector<std::string> problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> failed_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
  std::thread thread_;
};

// Gives up one request at `point`; the connection is left open (half-closed for that ending)
// until the caller closes it.
abandoned give_up(std::uint16_t port, const request& r, give_up_point point, ending end,
                  std::mt19937& random) {
  abandoned a{raw_socket(port), end};
  EXPECT_TRUE(a.socket.ok()) << r.name;
  const auto cut = [&](std::size_t from, std::size_t to) {
    return std::uniform_int_distribution<std::size_t>(from, to)(random);
  };
  const bool has_body = r.bytes.size() > r.head_size;
  switch (point) {
    case give_up_point::inside_head:
      a.socket.send(std::string_view(r.bytes).substr(0, cut(1, r.head_size - 1)));
      break;
    case give_up_point::inside_body:
      // A request without a body is given up right after its head.
      a.socket.send(std::string_view(r.bytes).substr(
          0, has_body ? cut(r.head_size, r.bytes.size() - 1) : r.bytes.size()));
      break;
    case give_up_point::after_sending:
      a.socket.send(r.bytes);
      break;
    case give_up_point::while_reading:
      a.socket.send(r.bytes);
      // The first bytes or the whole head of the answer, then the rest is left unread.
      EXPECT_TRUE(
          a.socket.receive_until(cut(0, 1) == 0 ? "HTTP/1.1 " : "\r\n\r\n", answer_deadline))
          << r.name << ": no answer began; read " << a.socket.received().substr(0, 200);
      break;
  }
  if (end == ending::half_close) a.socket.shut_down_sending();
  return a;
}

void close(abandoned& a) {
  if (a.end == ending::reset) a.socket.reset();
  // Otherwise the socket's own close, with any unread answer, ends it.
}

TEST_F(AbuseSoak, GivenUpRequestsLeaveTheProgramServingAndNothingBehind) {
  if (!port_is_free(feed_port)) GTEST_SKIP() << "another program holds the feed service's port";
  const auto feed = start_standin("feed", json::object{{"body", R"({"data":[]})"}}, feed_port);
  const pid_t server = process_->pid();
  const auto all = requests();

  // Warm-up: each request answered once (their answers are what the steady stream expects) and
  // given up once, so that lazily made things (the cloud library, its idle handles, the
  // recognizer) exist before the baseline.
  answer_book book;
  for (const auto& r : all) {
    auto answer = ask(port(), r);
    ASSERT_TRUE(answer) << r.name;
    std::cout << "[ soak     ] " << r.name << ": " << answer->result_int() << ", "
              << answer->body().size() << " bytes\n";
    book.learn(r.name, std::move(*answer));
  }
  std::mt19937 warm_random(1);
  for (const auto& r : all) {
    auto a = give_up(port(), r, give_up_point::while_reading, ending::plain_close, warm_random);
  }
  // Answers that show the routes did their work rather than failing alike.
  EXPECT_EQ(book.check(all[0], ask(port(), all[0])), "");
  {
    const auto health = ask(port(), all[0]);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body(), "Brindova desktop");
    const auto small = ask(port(), all[9]);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->body(), std::string(small_size, '\xd8'));
    const auto range = ask(port(), all[11]);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->result_int(), 206);
    EXPECT_EQ(range->body(), std::string(1'000'000, '\xff'));
  }
  const auto settle = [server](const usage& bound) { return settle_within(server, bound); };
  // The baseline: the warm-up's connections are closed and only the client shell is a child.
  const usage quiet = settle(usage{1 << 20, 1 << 20, 1L << 40, 1, 0});
  ASSERT_EQ(quiet.living_children, 1) << quiet;
  ASSERT_EQ(quiet.zombie_children, 0) << quiet;
  const auto seed = soak_seed();
  std::cout << "[ soak     ] seed " << seed << " (CLIPBOARD_HOST_SOAK_SEED repeats it); baseline "
            << quiet << "\n";

  std::mt19937 random(seed);
  int given_up = 0;
  {
    steady_stream stream(port(), all, book);
    std::deque<abandoned> open;
    const auto started = std::chrono::steady_clock::now();
    const auto pace = std::chrono::milliseconds(soak_time) / soak_requests;
    for (; given_up < soak_requests && std::chrono::steady_clock::now() - started < soak_time;
         ++given_up) {
      const auto& r = all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(random)];
      const auto point = static_cast<give_up_point>(std::uniform_int_distribution(0, 3)(random));
      const auto end = static_cast<ending>(std::uniform_int_distribution(0, 2)(random));
      SCOPED_TRACE(r.name + ", given up " + std::string(point_names[static_cast<int>(point)]) +
                   " by " + std::string(ending_names[static_cast<int>(end)]));
      open.push_back(give_up(port(), r, point, end, random));
      // A few given-up connections stay open at once, closed oldest first.
      if (open.size() > 6) {
        close(open.front());
        open.pop_front();
      }
      std::this_thread::sleep_until(started + pace * (given_up + 1));
    }
    for (auto& a : open) close(a);
    open.clear();
    stream.stop();
    std::cout << "[ soak     ] " << given_up << " requests given up, "
              << stream.answered() + stream.failed() << " well-behaved ones beside them\n";
    EXPECT_EQ(stream.failed(), 0) << ::testing::PrintToString(stream.problems());
    EXPECT_GT(stream.answered(), 0);
  }

  // Still serving, and back near the baseline once the given-up work has ended.
  EXPECT_EQ(book.check(all[0], ask(port(), all[0])), "");
  // A few idle handles of the cloud library (a wake-up socket pair each) and the threads of
  // calls finishing may remain; nothing grows with the number of requests.
  const usage bound{quiet.descriptors + 16, quiet.threads + 4,
                    quiet.resident_kib + memory_bound_kib, 1, 0};
  const usage after = settle(bound);
  std::cout << "[ soak     ] after " << after << "\n";
  EXPECT_LE(after.descriptors, bound.descriptors)
      << "last seen " << after << "; baseline " << quiet;
  EXPECT_LE(after.threads, bound.threads) << "last seen " << after << "; baseline " << quiet;
  EXPECT_LE(after.resident_kib, bound.resident_kib)
      << "last seen " << after << "; baseline " << quiet;
  EXPECT_EQ(after.living_children, 1) << "last seen " << after << "; baseline " << quiet;
  EXPECT_EQ(after.zombie_children, 0) << "last seen " << after << "; baseline " << quiet;
  EXPECT_EQ(book.check(all[0], ask(port(), all[0])), "");
  // TearDown ends the shell and expects the program's exit code 0.
}

// The hostile phase: requests built to end the program, fill its memory or hold its resources,
// all at once beside the well-behaved stream, under a descriptor limit of 512 (a bound of 128
// connections) and, where a pids cgroup can be made, a task limit a little above what the
// program has at rest (RLIMIT_NPROC does not hold for root, who runs these suites).
#ifdef CLIPBOARD_HOST_SANITIZED
constexpr auto hostile_time = 20s;
#else
constexpr auto hostile_time = 30s;
#endif

std::string big_endian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A PNG chunk; `declared` overrides the length written before it.
std::string png_chunk(std::string_view type, std::string_view data,
                      std::optional<std::uint32_t> declared = std::nullopt) {
  std::string typed = std::string(type) + std::string(data);
  const auto crc = ::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(typed.data()),
                           static_cast<uInt>(typed.size()));
  return big_endian(declared.value_or(static_cast<std::uint32_t>(data.size()))) + typed +
         big_endian(static_cast<std::uint32_t>(crc));
}

std::string png_header(std::uint32_t width, std::uint32_t height) {
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", big_endian(width) + big_endian(height) +
                                                     std::string("\x08\x02\0\0\0", 5));
}

// 141 bytes: a 32 x 32 header and an ancillary chunk that declares 0x7fffffff bytes.
std::string chunk_bomb(std::string_view type) {
  std::string png = png_header(32, 32) + big_endian(0x7fffffff) + std::string(type);
  png.resize(141, 'x');
  return png;
}

// One pixel whose image data goes on for `inflated` bytes of zeros.
std::string compression_bomb(std::size_t inflated) {
  const std::string zeros(inflated, '\0');
  uLongf size = ::compressBound(static_cast<uLong>(zeros.size()));
  std::string packed(size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uLong>(zeros.size()), 9);
  packed.resize(size);
  return png_header(1, 1) + png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

class HostileSoak : public AbuseSoak {
 protected:
  std::vector<std::string> wrapper() const override {
    return {"prlimit", "--nofile=512:512", "--"};
  }

  std::string keep_alive_get(std::string_view target, std::string_view extra = "") const {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + host() + "\r\n" +
           std::string(extra) + "\r\n";
  }
  std::string local_image(std::string_view png) const {
    return page_post("ocr-local",
                     R"({"image":"data:image/png;base64,)" + core::base64_encode(png) + "\"}");
  }

  // Requests that end in one answer (checked by how it begins) or a close.
  std::vector<request> answered_hostile() const {
    const std::string cookie = "Cookie: a=" + std::string(70'000, 'c') + "\r\n";
    std::string many_ranges = "Range: bytes=0-1";
    for (int i = 1; i < 8'000; ++i) many_ranges += "," + std::to_string(i * 3) + "-9999";
    std::string thousand_ranges = "Range: bytes=0-0";
    for (int i = 1; i < 1'000; ++i)
      thousand_ranges += "," + std::to_string(i * 3) + "-" + std::to_string(i * 3);
    std::vector<request> all = {
        {"HTTP/1.1 431", get("/index.html", cookie)},
        {"HTTP/1.1 431", get(route("health"), "X-" + std::string(70'000, 'n') + ": 1\r\n")},
        {"HTTP/1.1 431", get("/index.html", many_ranges + "\r\n")},
        {"HTTP/1.1 200", "GET /index.html HTTP/1.1\r\nHost: " + host() +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n" + cookie +
                             "\r\n"},
        {"HTTP/1.1 200", keep_alive_get(route("health")) + get("/index.html", cookie)},
        {"HTTP/1.1 200", get("/tutorial/small.jpg", thousand_ranges + "\r\n")},
        {"HTTP/1.1 ", local_image(chunk_bomb("tEXt"))},
        {"HTTP/1.1 ", local_image(chunk_bomb("zTXt"))},
        {"HTTP/1.1 ", local_image(chunk_bomb("iTXt"))},
        {"HTTP/1.1 ", local_image(chunk_bomb("sPLT"))},
        {"HTTP/1.1 ", local_image(compression_bomb(64 << 20))},
        {"HTTP/1.1 ", requests()[5].bytes},
    };
    return all;
  }
};

TEST_F(HostileSoak, HostileRequestsUnderLoweredLimitsLeaveTheProgramServingAndNothingBehind) {
  if (!port_is_free(feed_port)) GTEST_SKIP() << "another program holds the feed service's port";
  const auto feed = start_standin("feed", json::object{{"body", R"({"data":[]})"}}, feed_port);
  const pid_t server = process_->pid();
  const auto all = requests();
  const auto hostile = answered_hostile();

  // Warm-up: the well-behaved answers are learnt, and each hostile request is sent once, so
  // that the recognizer and the cloud library are loaded before the baseline.
  answer_book book;
  for (const auto& r : all) {
    auto answer = ask(port(), r);
    ASSERT_TRUE(answer) << r.name;
    book.learn(r.name, std::move(*answer));
  }
  for (const auto& h : hostile) {
    raw_socket socket(port());
    socket.send(h.bytes);
    EXPECT_TRUE(socket.receive_until(h.name, answer_deadline))
        << h.bytes.substr(0, 80) << ": " << socket.received().substr(0, 200);
    std::cout << "[ hostile  ] " << h.bytes.substr(0, h.bytes.find('\r')) << " (" << h.bytes.size()
              << " bytes): " << socket.received().substr(0, socket.received().find('\r')) << "\n";
  }
  const usage quiet = settle_within(server, usage{1 << 20, 1 << 20, 1L << 40, 1, 0});
  ASSERT_EQ(quiet.living_children, 1) << quiet;
  std::cout << "[ hostile  ] baseline " << quiet << "\n";

  // Room for the well-behaved requests' threads and a few more: the cloud bursts hit it.
  task_limit tasks(server, 12);
  if (tasks.ok()) {
    book.allow_shortage();
  } else {
    std::cout << "[ hostile  ] no task limit: " << tasks.why_not() << "\n";
  }

  std::mt19937 random(soak_seed());
  int sent = 0;
  int problems = 0;
  {
    steady_stream stream(port(), all, book);
    std::deque<raw_socket> idle;
    std::deque<raw_socket> unfinished;
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < hostile_time) {
      ++sent;
      // Connections held: idle ones past the bound, bodies and heads that never end.
      for (int i = 0; i < 10; ++i) {
        idle.emplace_back(port());
        idle.back().send(keep_alive_get(route("health")));
      }
      while (idle.size() > 300) idle.pop_front();
      unfinished.emplace_back(port());
      unfinished.back().send(
          page_post("local-friend-feed", std::string(100'000, ' ')).substr(0, 400));
      unfinished.emplace_back(port());
      unfinished.back().send("GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\n");
      while (unfinished.size() > 20) unfinished.pop_front();
      // And one that gets an answer, of every kind in turn, a cloud burst among them.
      const auto& h =
          hostile[std::uniform_int_distribution<std::size_t>(0, hostile.size() - 1)(random)];
      std::vector<raw_socket> burst;
      for (int i = 0; i < (&h == &hostile.back() ? 40 : 1); ++i) {
        burst.emplace_back(port());
        burst.back().send(h.bytes);
      }
      for (auto& socket : burst) {
        if (!socket.receive_until(h.name, answer_deadline)) {
          ++problems;
          ADD_FAILURE() << h.bytes.substr(0, 80) << ": " << socket.received().substr(0, 200);
        }
      }
    }
    idle.clear();
    unfinished.clear();
    stream.stop();
    std::cout << "[ hostile  ] " << sent << " rounds of hostile requests, "
              << stream.answered() + stream.failed() << " well-behaved ones beside them; "
              << (tasks.ok() ? std::to_string(tasks.refused()) : std::string("no"))
              << " tasks refused\n";
    EXPECT_EQ(stream.failed(), 0) << ::testing::PrintToString(stream.problems());
    EXPECT_GT(stream.answered(), 0);
    EXPECT_EQ(problems, 0);
  }

  EXPECT_EQ(book.check(all[0], ask(port(), all[0])), "");
  const usage bound{quiet.descriptors + 16, quiet.threads + 4,
                    quiet.resident_kib + memory_bound_kib, 1, 0};
  const usage after = settle_within(server, bound);
  std::cout << "[ hostile  ] after " << after << "\n";
  EXPECT_LE(after.descriptors, bound.descriptors)
      << "last seen " << after << "; baseline " << quiet;
  EXPECT_LE(after.threads, bound.threads) << "last seen " << after << "; baseline " << quiet;
  EXPECT_LE(after.resident_kib, bound.resident_kib)
      << "last seen " << after << "; baseline " << quiet;
  EXPECT_EQ(after.living_children, 1) << "last seen " << after << "; baseline " << quiet;
  EXPECT_EQ(after.zombie_children, 0) << "last seen " << after << "; baseline " << quiet;
}

}  // namespace
}  // namespace clipboard_host::testing
