// The notification reader route with stand-in children: a shell script named powershell.exe
// under a temporary SystemRoot records what it received and answers as each test needs. The
// request checks are called in memory; the child's runs go through a real server on loopback,
// and the last test hands the real script to real PowerShell.
#include "clipboard-host/messages/read_wechat_notifications.hpp"

#include "clipboard-host/messages/notification_script_command.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/process_checks.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>
#include <boost/system/errc.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace clipboard_host::messages {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::children_are_gone;
using testing::exchange;
using testing::process_is_gone;
using testing::read_pid_file;
using testing::server_connection;
using testing::wait_for_file;

constexpr std::string_view ok_batch = R"({"status":"ok","messages":[]})";

// Records its arguments (one a line) and its input, then prints an empty batch.
constexpr std::string_view recording_standin =
    "printf '%s\\n' \"$@\" > \"$D/arguments\"\n"
    "cat > \"$D/stdin\"\n"
    "printf '%s\\n' '{\"status\":\"ok\",\"messages\":[]}'\n";

std::string post(std::string_view body) {
  return "POST /token/wechat-notifications HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

json::object monitor_json(std::string_view name, std::string_view kind = "direct") {
  return {{"name", name}, {"kind", kind}};
}

std::string request_body(std::int64_t since, const json::array& monitors) {
  return json::serialize(json::object{{"since", since}, {"monitors", monitors}});
}

std::string valid_body() { return request_body(1, {monitor_json("Alice")}); }

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// PowerShell as found by the script's own tests: $CLIPBOARD_HOST_PWSH_DIR, the folder that
// tools/install-pwsh.sh installs into, then PATH. Empty when it is nowhere.
fs::path find_pwsh() {
  std::vector<fs::path> folders;
  if (const char* dir = std::getenv("CLIPBOARD_HOST_PWSH_DIR"); dir != nullptr && *dir != '\0') {
    folders.emplace_back(dir);
  }
  folders.emplace_back("/opt/clipboard-host/pwsh");
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      folders.emplace_back(std::string(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const auto& folder : folders) {
    std::error_code ec;
    const auto candidate = folder / "pwsh";
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

class ReadWechatNotifications : public ::testing::Test {
 protected:
  fs::path root() const { return scratch_.path() / "root"; }
  fs::path file(std::string_view name) const { return scratch_.path() / name; }

  // Writes the stand-in PowerShell where the route looks for it; $D names the scratch folder.
  void write_standin(std::string_view body) {
    const auto folder = root() / "System32" / "WindowsPowerShell" / "v1.0";
    fs::create_directories(folder);
    const auto program = folder / "powershell.exe";
    {
      std::ofstream out(program, std::ios::binary | std::ios::trunc);
      out << "#!/bin/sh\nD='" << scratch_.path().string() << "'\n" << body;
    }
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  void start(std::chrono::milliseconds deadline = 30s) {
    ASSERT_TRUE(server_.listen("127.0.0.1", 0));
    server_.start(readWechatNotifications(root().string(), deadline));
  }

  unsigned short port() const { return server_.port(); }

  struct memory_answer {
    server::response answer;
    // How much of the body the route read.
    std::size_t bytes_read = 0;
  };

  // The route's answer to the page's POST of `body`, called in memory.
  memory_answer answer_to(std::string body) {
    testing::memory_body stream(std::move(body), 16 * 1024);
    auto answer = testing::call(
        readWechatNotifications(root().string(), 30s),
        testing::make_request(boost::beast::http::verb::post, "/token/wechat-notifications",
                              "127.0.0.1", {"Content-Type: application/json"}),
        stream);
    return {std::move(answer), stream.bytes_read()};
  }

  testing::scratch_directory scratch_;
  server::http_server server_;
};

void expect_refusal(const boost::beast::http::response<boost::beast::http::string_body>& answer,
                    unsigned status, std::string_view text) {
  EXPECT_EQ(answer.result_int(), status);
  EXPECT_EQ(answer.body(), std::string(text) + "\n");
  EXPECT_EQ(answer["Content-Type"], "text/plain; charset=utf-8");
}

void expect_refusal(const server::response& answer, unsigned status, std::string_view text) {
  EXPECT_EQ(static_cast<unsigned>(answer.status), status);
  EXPECT_EQ(answer.body, std::string(text) + "\n");
  EXPECT_EQ(answer.headers["Content-Type"], "text/plain; charset=utf-8");
}

TEST_F(ReadWechatNotifications, RefusesBadRequestsBeforeStartingTheChild) {
  write_standin(recording_standin);
  json::array hundred;
  json::array hundred_and_one;
  for (int i = 0; i < 101; ++i) {
    if (i < 100) hundred.push_back(monitor_json("name " + std::to_string(i)));
    hundred_and_one.push_back(monitor_json("name " + std::to_string(i)));
  }
  const std::string chinese_128 = repeat("张", 128);
  const std::string chinese_129 = repeat("张", 129);
  const auto bad_request = std::string_view("invalid monitor request");
  const auto bad_conversation = std::string_view("invalid monitor conversation");
  const struct {
    std::string label;
    std::string body;
    unsigned status;  // 200: accepted, and the child ran
    std::string_view text;
  } cases[] = {
      {"since 0", request_body(0, {monitor_json("Alice")}), 400, bad_request},
      {"since -1", request_body(-1, {monitor_json("Alice")}), 400, bad_request},
      {"since missing", R"({"monitors":[{"name":"Alice","kind":"direct"}]})", 400, bad_request},
      {"since as text", R"({"since":"1","monitors":[{"name":"A","kind":"direct"}]})", 400,
       bad_request},
      {"since with a fraction", R"({"since":1.5,"monitors":[{"name":"A","kind":"direct"}]})", 400,
       bad_request},
      {"until 0", R"({"since":1,"until":0,"monitors":[{"name":"A","kind":"direct"}]})", 400,
       bad_request},
      {"until as text", R"({"since":1,"until":"9","monitors":[{"name":"A","kind":"direct"}]})", 400,
       bad_request},
      {"until null",
       R"({"since":1,"until":null,"monitors":[{"name":"A","kind":"direct"}]})",
       200,
       {}},
      {"no monitors", request_body(1, {}), 400, bad_request},
      {"101 monitors", request_body(1, hundred_and_one), 400, bad_request},
      {"100 monitors", request_body(1, hundred), 200, {}},
      {"not JSON", "since=1", 400, bad_request},
      {"empty body", "", 400, bad_request},
      {"an array", "[1]", 400, bad_request},
      {"name of blanks", request_body(1, {monitor_json("   ")}), 400, bad_conversation},
      {"name of ideographic spaces", request_body(1, {monitor_json("\u3000\u3000")}), 400,
       bad_conversation},
      {"128 Chinese characters", request_body(1, {monitor_json(chinese_128)}), 200, {}},
      {"129 Chinese characters", request_body(1, {monitor_json(chinese_129)}), 400,
       bad_conversation},
      {"kind Direct", request_body(1, {monitor_json("Alice", "Direct")}), 400, bad_conversation},
      {"kind group", request_body(1, {monitor_json("Team", "group")}), 200, {}},
      {"second monitor bad",
       request_body(1, {monitor_json("Alice"), monitor_json("Bob", "channel")}), 400,
       bad_conversation},
      {"request checks come first", request_body(0, {monitor_json("Alice", "Direct")}), 400,
       bad_request},
      {"duplicate names pass",
       request_body(1, {monitor_json("Alice"), monitor_json("Alice")}),
       200,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(file("stdin"));
    const auto answer = answer_to(c.body).answer;
    if (c.status == 200) {
      EXPECT_EQ(answer.status, boost::beast::http::status::ok);
      EXPECT_TRUE(fs::exists(file("stdin")));
    } else {
      expect_refusal(answer, c.status, c.text);
      EXPECT_FALSE(fs::exists(file("stdin")));
    }
  }
}

TEST_F(ReadWechatNotifications, ReadsOnlyTheFirstValueWithinTheBodyLimit) {
  write_standin(recording_standin);
  // A valid request whose value is exactly `size` bytes long.
  const auto sized_value = [](std::size_t size) {
    const std::string head = R"({"since":1,"monitors":[{"name":"Alice","kind":"direct"}],"pad":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  const std::string junk = valid_body() + " }{ junk " + std::string(100'000, 'j');
  const struct {
    std::string label;
    std::string body;
    unsigned status;
    // Bytes after which nothing is read; 0: the whole body may be.
    std::size_t read_at_most;
  } cases[] = {
      {"value of 65,536 bytes", sized_value(65'536), 200, 0},
      {"value still open at 65,536 bytes", sized_value(65'537), 400, 0},
      // The route reads in pieces of 16 KiB: the first holds the whole value.
      {"valid value followed by junk", junk, 200, 16 * 1024},
      {"valid value followed by a second value", valid_body() + valid_body(), 200, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [answer, bytes_read] = answer_to(c.body);
    EXPECT_EQ(static_cast<unsigned>(answer.status), c.status);
    if (c.status == 400) expect_refusal(answer, 400, "invalid monitor request");
    if (c.read_at_most > 0) {
      EXPECT_LE(bytes_read, c.read_at_most);
    }
  }
}

TEST_F(ReadWechatNotifications, HandsTheChildOneCompactLineAndTheEncodedScript) {
  write_standin(recording_standin);
  start();
  // Keys in any case and order, unknown keys and nulls; names keep their spaces.
  const std::string body =
      R"({"Monitors":[{"KIND":"group","Name":"  Team <A&B> 张三 ","extra":[1]},)"
      R"({"name":"Bob","kind":"direct","Kind":"direct"}],"x":null,"SINCE":1700000000000})";
  const auto answer = exchange(port(), post(body));
  EXPECT_EQ(answer.result_int(), 200u);
  EXPECT_EQ(read_file(file("stdin")),
            "{\"since\":1700000000000,\"monitors\":[{\"name\":\"  Team \\u003cA\\u0026B\\u003e "
            "张三 \",\"kind\":\"group\"},{\"name\":\"Bob\",\"kind\":\"direct\"}]}\n");
  EXPECT_EQ(read_file(file("arguments")), "-NoProfile\n-NonInteractive\n-EncodedCommand\n" +
                                              notification_script_command() + "\n");

  // An upper bound goes on the line after "since"; a null one is no bound.
  ASSERT_EQ(exchange(port(), post(R"({"since":5,"Until":1700000000000,"monitors":[{"name":"A",)"
                                  R"("kind":"direct"}]})"))
                .result_int(),
            200u);
  EXPECT_EQ(read_file(file("stdin")),
            R"({"since":5,"until":1700000000000,"monitors":[{"name":"A","kind":"direct"}]})"
            "\n");
  ASSERT_EQ(exchange(port(), post(R"({"since":5,"until":null,"monitors":[{"name":"A",)"
                                  R"("kind":"direct"}]})"))
                .result_int(),
            200u);
  EXPECT_EQ(read_file(file("stdin")), R"({"since":5,"monitors":[{"name":"A","kind":"direct"}]})"
                                      "\n");
}

TEST_F(ReadWechatNotifications, RelaysTheChildsJsonByteForByte) {
  const std::string printed =
      " \n{\"status\":\"ok\",\"messages\":[{\"id\":\"1-2\",\"text\":\"<b>\"}]}\n\t";
  write_standin("cat > /dev/null\nprintf '" + printed + "'\n");
  start();
  const auto answer = exchange(port(), post(valid_body()));
  EXPECT_EQ(answer.result_int(), 200u);
  EXPECT_EQ(answer["Content-Type"], "application/json; charset=utf-8");
  EXPECT_EQ(answer.body(), printed);
}

TEST_F(ReadWechatNotifications, AnswersUnavailableForEveryChildFailure) {
  start();
  const struct {
    std::string label;
    std::string standin;  // empty: no program at all
  } cases[] = {
      {"no program", ""},
      {"empty output", "cat > /dev/null\n"},
      {"not JSON", "echo 'not json'\n"},
      {"two JSON values", "printf '{} {}'\n"},
      {"cut JSON", "printf '{\"status\":\"ok\"'\n"},
      {"non-zero exit", "printf '%s\\n' '" + std::string(ok_batch) + "'\nexit 1\n"},
      {"killed by a signal", "printf '%s\\n' '" + std::string(ok_batch) + "'\nkill -9 $$\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ec;
    fs::remove_all(root(), ec);
    if (!c.standin.empty()) write_standin(c.standin);
    // Each failure released the gate: the next request is never busy.
    expect_refusal(exchange(port(), post(valid_body())), 503, "notification reader unavailable");
  }
}

TEST_F(ReadWechatNotifications, SecondConcurrentRequestIsBusyAtOnce) {
  write_standin(
      "cat > /dev/null\n"
      "echo 1 > \"$D/started\"\n"
      "while [ ! -e \"$D/release\" ]; do sleep 0.05; done\n"
      "printf '%s\\n' '{\"status\":\"ok\",\"messages\":[]}'\n");
  start();
  server_connection first(port());
  first.send(post(valid_body()));
  ASSERT_TRUE(wait_for_file(file("started")));

  expect_refusal(exchange(port(), post(valid_body())), 503, "notification reader busy");

  std::ofstream(file("release")) << "1";
  const auto answer = first.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 200u);
  EXPECT_EQ(answer->body(), std::string(ok_batch) + "\n");
  // Released with the first request's end.
  EXPECT_EQ(exchange(port(), post(valid_body())).result_int(), 200u);
}

TEST_F(ReadWechatNotifications, KillsAChildThatRunsPastTheDeadline) {
  write_standin("echo $$ > \"$D/pid\"\nexec sleep 30\n");
  start(500ms);
  expect_refusal(exchange(port(), post(valid_body())), 503, "notification reader unavailable");
  // On a busy machine the deadline may come before the child wrote its id; either way the
  // route ran it as this process's child, and none is left.
  if (const pid_t child = read_pid_file(file("pid")); child > 0) {
    EXPECT_TRUE(process_is_gone(child));
  }
  EXPECT_TRUE(children_are_gone(::getpid()));
}

TEST_F(ReadWechatNotifications, KillsTheChildWhenThePageDropsTheRequest) {
  write_standin("echo $$ > \"$D/pid\"\nexec sleep 60\n");
  // Far beyond the test's own waits: only the dropped request can end the child in time.
  start(100s);
  {
    server_connection page(port());
    page.send(post(valid_body()));
    ASSERT_TRUE(wait_for_file(file("pid")));
    page.close();
  }
  EXPECT_TRUE(process_is_gone(read_pid_file(file("pid"))));

  // The gate is released once the dropped request's handler has finished.
  write_standin(recording_standin);
  boost::beast::http::response<boost::beast::http::string_body> answer;
  testing::wait_until([&] {
    answer = exchange(port(), post(valid_body()));
    return answer.body() != "notification reader busy\n";
  });
  EXPECT_EQ(answer.result_int(), 200u) << answer.body();
}

TEST_F(ReadWechatNotifications, RealScriptReachesRealPowerShell) {
  const fs::path pwsh = find_pwsh();
  ASSERT_FALSE(pwsh.empty()) << "PowerShell 7 (pwsh) was not found in $CLIPBOARD_HOST_PWSH_DIR, "
                                "/opt/clipboard-host/pwsh or on PATH; install it with "
                                "tools/install-pwsh.sh";
  write_standin("exec '" + pwsh.string() + "' \"$@\"\n");
  // PowerShell's cold start on a busy build machine can take longer than the 6 s meant for
  // Windows PowerShell.
  start(100s);
  server_connection connection(port());
  connection.send(post(
      request_body(1700000000000, {monitor_json("张三"), monitor_json("Team <A&B>", "group")})));
  const auto answer = connection.read_answer(100s);
  ASSERT_TRUE(answer);
  // The script ran and handled the request; without the Windows Runtime it reports the platform
  // unavailable.
  EXPECT_EQ(answer->result_int(), 200u);
  EXPECT_EQ((*answer)["Content-Type"], "application/json; charset=utf-8");
  EXPECT_EQ(answer->body(), R"({"status":"unavailable","messages":[]})"
                            "\n");
}

// No part of the route reports another error today; one that appears must not pass for a
// refusal of the page's request.
TEST(ReadWechatNotificationsRefusals, AnswerAnUnforeseenErrorWithTheServersOwnError) {
  const auto answer = readWechatNotifications::refusals().answer(
      boost::system::errc::make_error_code(boost::system::errc::state_not_recoverable));
  EXPECT_EQ(answer.status, boost::beast::http::status::internal_server_error);
  EXPECT_EQ(answer.body, "500 Internal Server Error\n");
}

}  // namespace
}  // namespace clipboard_host::messages
