// The launch sequence through the real executable: port choice, the client address, the
// self-check, the client shell's start and exit, the data folder, and the server's lifetime.
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "tests/launcher/host_fixture.hpp"
#include "tests/support/process_checks.hpp"
#include "tests/support/server_connection.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsEmpty;

constexpr std::uint16_t default_port = 47639;

class LaunchSequence : public host_fixture {};

using answer_type = boost::beast::http::response<boost::beast::http::string_body>;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(LaunchSequence, PortFileGivesThePreferredPort) {
  const auto wanted = free_port();
  const struct {
    std::string content;
    std::uint16_t port;
  } cases[] = {
      {"  " + std::to_string(wanted) + "  \n", wanted},
      {"+" + std::to_string(wanted), wanted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("port.txt: \"" + c.content + "\"");
    // A record's port would outrank the file.
    fs::remove(install().record_file());
    install().write_port_file(c.content);
    const auto address = run_successfully();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->port, c.port);
  }
}

TEST_F(LaunchSequence, UnusablePortFileGivesTheDefaultPort) {
  const std::optional<std::string> cases[] = {"0", "65536", "-5", "abc", "", std::nullopt};
  for (const auto& content : cases) {
    SCOPED_TRACE(content ? "port.txt: \"" + *content + "\"" : "no port.txt");
    fs::remove(install().record_file());
    fs::remove(install().data_folder() / "port.txt");
    if (content) install().write_port_file(*content);
    // Another program (or another test) may hold the default port; then the server falls back.
    const bool default_free = port_is_free(default_port);
    const auto address = run_successfully();
    ASSERT_TRUE(address);
    if (default_free) {
      EXPECT_EQ(address->port, default_port);
    } else {
      EXPECT_NE(address->port, default_port);
    }
  }
}

TEST_F(LaunchSequence, TakenPreferredPortFallsBackToSystemChosenPort) {
  const held_port taken;
  ASSERT_NE(taken.port(), 0);
  install().write_port_file(std::to_string(taken.port()));
  const auto address = run_successfully();
  ASSERT_TRUE(address);
  EXPECT_NE(address->port, taken.port());
  EXPECT_EQ(install().read_record(),
            record_text(install().directory_text(), address->port, address->token));
}

TEST_F(LaunchSequence, TakenDefaultPortFallsBackToSystemChosenPort) {
  // Held here or by another program: either way the server cannot have it. A start that holds
  // it for a moment is waited out.
  std::optional<held_port> taken;
  for (int attempt = 0; attempt < 100; ++attempt) {
    taken.emplace(default_port);
    if (taken->port() != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  install().write_port_file("abc");
  const auto address = run_successfully();
  ASSERT_TRUE(address);
  EXPECT_NE(address->port, default_port);
}

TEST_F(LaunchSequence, ShellGetsOneAddressWithFreshTokenNullStreamsAndDefaultSignals) {
  const auto first = run_successfully();
  const auto second = run_successfully();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first->token, second->token);
  const auto details = install().shell_details();
  ASSERT_EQ(details.size(), 2u);
  // Standard output is the launcher's own (the null device here), for the Linux stand-in shell.
  const std::string streams = "arguments=1 stdin=/dev/null stdout=/dev/null stderr=/dev/null";
  for (const auto& line : details) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.substr(0, streams.size()), streams);
    // The launcher ignores interrupts and broken pipes; the shell must get neither setting.
    const auto at = line.find("ignored-signals=");
    ASSERT_NE(at, std::string::npos);
    const auto ignored = std::strtoull(line.c_str() + at + 16, nullptr, 16);
    for (const int signal : {SIGINT, SIGQUIT, SIGPIPE}) {
      EXPECT_EQ(ignored >> (signal - 1) & 1u, 0u) << "signal " << signal << " ignored";
    }
  }
}

TEST_F(LaunchSequence, ShellHoldsNothingButItsNullStreams) {
  // The launcher's listener and connections are open while the shell starts; none may reach it.
  const auto release = install().root() / "release";
  auto process = install().start(shell_behaviour{0, release});
  ASSERT_TRUE(process);
  ASSERT_EQ(install().wait_for_shell_calls(1).size(), 1u);
  const auto pids = install().shell_pids();
  ASSERT_EQ(pids.size(), 1u);
  // The call is seen while the shell may still hold the file it wrote it to; its first "sleep"
  // in the wait loop shows that it is past that.
  ASSERT_TRUE(wait_until([&] { return living_children(pids[0]) > 0; }))
      << "the shell never reached its wait";

  // The shell's own script is the one other descriptor it may hold.
  const auto script = fs::canonical(install().install_folder() / "BrindovaClient.exe").string();
  std::vector<std::string> unexpected;
  for (const auto& [fd, target] : open_descriptors(pids[0])) {
    const bool expected = fd <= 2 ? target == "/dev/null" : target == script;
    if (!expected) unexpected.push_back(std::to_string(fd) + " -> " + target);
  }
  EXPECT_THAT(unexpected, IsEmpty());
  touch(release);
  EXPECT_EQ(process->wait(), 0);
}

TEST_F(LaunchSequence, MissingIndexPageFailsTheSelfCheck) {
  fs::remove(install().install_folder() / "index.html");
  const auto outcome = run_to_end();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.error_output, std::string(box_heading) + "无法加载本地页面：HTTP 404\n");
  EXPECT_THAT(install().shell_calls(), IsEmpty());
  EXPECT_FALSE(install().read_record());
}

TEST_F(LaunchSequence, MissingClientShellFailsAfterTheSelfCheck) {
  fs::remove(install().install_folder() / "BrindovaClient.exe");
  const auto outcome = run_to_end();
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.error_output, std::string(box_heading) + std::strerror(ENOENT) + "\n");
  // The record is saved only once the server has answered the self-check.
  const auto record = install().read_record();
  ASSERT_TRUE(record);
  EXPECT_THAT(*record, ::testing::StartsWith("{\"Directory\":"));
}

TEST_F(LaunchSequence, ShellExitStatusDecidesTheExitCode) {
  const struct {
    int shell_exit;
    int exit_code;
    std::string error_output;
  } cases[] = {
      {0, 0, ""},
      {3, 1, std::string(box_heading) + "exit status 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("shell exit " + std::to_string(c.shell_exit));
    const auto outcome = run_to_end(shell_behaviour{c.shell_exit, {}});
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.error_output, c.error_output);
  }
}

TEST_F(LaunchSequence, DataFolderIsCreatedPrivateWithItsParents) {
  const auto base = install().root() / "profile" / "Local";
  host_options options;
  options.local_app_data = base.string();
  const auto outcome = run_to_end(options);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error_output;
  EXPECT_EQ(mode_of(install().root() / "profile"), 0700u);
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_EQ(mode_of(base / "BrindovaClipboard"), 0700u);
  EXPECT_EQ(mode_of(base / "BrindovaClipboard" / "native-session.json"), 0600u);
}

TEST_F(LaunchSequence, DataFolderWithoutLocalAppDataLiesInTheWorkingDirectory) {
  const std::optional<std::string> cases[] = {std::nullopt, ""};
  for (const auto& value : cases) {
    SCOPED_TRACE(value ? "LOCALAPPDATA empty" : "LOCALAPPDATA unset");
    const auto work = install().root() / (value ? "work-empty" : "work-unset");
    fs::create_directories(work);
    host_options options;
    options.local_app_data = value;
    options.working_directory = work;
    const auto outcome = run_to_end(options);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.error_output;
    EXPECT_TRUE(fs::exists(work / "BrindovaClipboard" / "native-session.json"));
  }
}

// A GET of `target` on the server at `address`, on a connection of its own.
answer_type get(const page_address& address, const std::string& target) {
  const auto port = std::to_string(address.port);
  return testing::exchange(address.port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                             "\r\nConnection: close\r\n\r\n");
}

TEST_F(LaunchSequence, ServerLivesExactlyAsLongAsTheShell) {
  const auto release = install().root() / "release";
  auto process = install().start(shell_behaviour{0, release});
  ASSERT_TRUE(process);
  const auto calls = install().wait_for_shell_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  const auto address = parse_page_url(calls[0]);
  ASSERT_TRUE(address) << calls[0];

  const auto answer = get(*address, "/" + address->token + "/health");
  EXPECT_EQ(answer.result_int(), 200);
  EXPECT_EQ(answer.body(), "Brindova desktop");
  EXPECT_THAT(listening_ports(process->pid()), Contains(address->port));
  // The recognizer's files lie in the install folder but are no page file.
  const std::string characters = recognition::ocr_manifest::character_list;
  ASSERT_TRUE(fs::exists(install().install_folder() / "ocr" / characters));
  for (const std::string& target :
       {"/ocr/" + characters, std::string("/ocr/THIRD-PARTY-NOTICES.txt")}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(get(*address, target).result_int(), 404);
  }

  touch(release);
  EXPECT_EQ(process->wait(), 0);
  EXPECT_FALSE(accepts_connections(address->port));
}

TEST_F(LaunchSequence, InterruptWhileTheShellWaitsEndsNormally) {
  auto process = install().start(shell_behaviour{0, install().root() / "never"});
  ASSERT_TRUE(process);
  ASSERT_EQ(install().wait_for_shell_calls(1).size(), 1u);
  process->interrupt();
  EXPECT_EQ(process->wait(), 0);
  EXPECT_EQ(process->error_output(), "");
}

}  // namespace
}  // namespace clipboard_host::testing
