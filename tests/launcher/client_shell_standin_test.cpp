// The Linux client shell stand-in (tools/client-shell) with the real executable, as a person runs
// it: what it says on the launcher's standard output (a file here, not a terminal), how it starts
// the browser, and that the program keeps serving when no window can be opened.
#include "tests/launcher/host_fixture.hpp"

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Records its arguments, one call a line, and ends as the person closing the window would.
constexpr std::string_view recording_browser = R"sh(#!/bin/sh
printf '%s\n' "$*" >> "$CH_TEST_BROWSER_CALLS"
exit 0
)sh";

std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ClientShellStandin : public host_fixture {
 protected:
  void SetUp() override {
    host_fixture::SetUp();
    const auto shell = install().install_folder() / "BrindovaClient.exe";
    fs::copy_file(CLIPBOARD_HOST_CLIENT_SHELL_STANDIN, shell, fs::copy_options::overwrite_existing);
    // Readable and writable where an unprivileged launcher needs it.
    fs::permissions(install().root(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    for (const auto& folder : {cache(), install().app_data()}) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::all);
    }
    // The tools the stand-in uses, and no browser unless a test adds one.
    fs::create_directories(tools());
    for (const char* tool :
         {"flock", "grep", "head", "id", "mkdir", "mktemp", "rm", "sed", "sleep", "tail"}) {
      fs::create_symlink(fs::path("/usr/bin") / tool, tools() / tool);
    }
  }

  fs::path cache() const { return install().root() / "cache"; }
  fs::path tools() const { return install().root() / "bin"; }
  fs::path browser_calls() const { return install().root() / "browser-calls.txt"; }

  void add_recording_browser() const {
    const auto browser = tools() / "chromium";
    std::ofstream(browser) << recording_browser;
    fs::permissions(browser, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    // Written by an unprivileged browser too.
    std::ofstream(browser_calls()).flush();
    fs::permissions(browser_calls(), fs::perms::all & ~fs::perms::owner_exec &
                                         ~fs::perms::group_exec & ~fs::perms::others_exec);
  }

  // A start with DISPLAY as given (unset when empty), standard output into `output`, and the
  // system's programs on PATH after tools() when `system_path`.
  std::unique_ptr<host_process> start(const fs::path& output, const std::string& display = "",
                                      bool unprivileged = false, bool system_path = false) const {
    host_options options;
    options.local_app_data = install().app_data().string();
    options.output_file = output;
    options.unprivileged = unprivileged;
    options.wrapper = {"env",
                       "-u",
                       "DISPLAY",
                       "-u",
                       "WAYLAND_DISPLAY",
                       "XDG_CACHE_HOME=" + cache().string(),
                       "PATH=" + tools().string() + (system_path ? ":/usr/bin:/bin" : ""),
                       "CH_TEST_BROWSER_CALLS=" + browser_calls().string()};
    if (!display.empty()) options.wrapper.push_back("DISPLAY=" + display);
    return install().start(options);
  }

  // Waits until `file` holds at least `count` lines; gives the lines then.
  static std::vector<std::string> wait_for_lines(const fs::path& file, std::size_t count) {
    std::vector<std::string> lines;
    wait_until([&] {
      lines = read_lines(file);
      return lines.size() >= count;
    });
    return lines;
  }

  fs::path output(const std::string& name) const { return install().root() / name; }
};

// The page address in a line that begins with `prefix`.
std::optional<page_address> address_after(const std::string& line, const std::string& prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  const auto rest = line.substr(prefix.size());
  return parse_page_url(rest.substr(0, rest.find(' ')));
}

TEST_F(ClientShellStandin, WithoutADisplaySaysSoWithTheAddressAndKeepsServingUntilInterrupted) {
  auto process = start(output("out.txt"));
  ASSERT_TRUE(process);
  const auto lines = wait_for_lines(output("out.txt"), 2);
  ASSERT_EQ(lines.size(), 2u) << process->error_output();
  const auto address = address_after(lines[0], "clipboard-host is serving the page at ");
  ASSERT_TRUE(address) << lines[0];
  const auto url = lines[0].substr(lines[0].find("http://"));
  EXPECT_EQ(lines[1],
            "No window opened: no display (DISPLAY is not set; run it on a desktop or "
            "under xvfb-run). Open " +
                url + " in a browser; press Ctrl-C to end.");
  EXPECT_TRUE(accepts_connections(address->port));
  EXPECT_FALSE(process->wait(std::chrono::milliseconds(0)));

  process->interrupt();
  EXPECT_EQ(process->wait(), 0);
  EXPECT_EQ(process->error_output(), "");
}

TEST_F(ClientShellStandin, WithoutABrowserSaysSoAndKeepsServing) {
  auto process = start(output("out.txt"), ":0");
  ASSERT_TRUE(process);
  const auto lines = wait_for_lines(output("out.txt"), 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1],
              StartsWith("No window opened: no browser (install chromium). Open http://"));
  process->interrupt();
  EXPECT_EQ(process->wait(), 0);
}

TEST_F(ClientShellStandin, ABrowserThatRefusesToStartIsToldWithItsReason) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "Debian's chromium is not installed";
  // A display that no X server serves: Chromium gives up at once, with its reason.
  int unused = 900;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  auto process = start(output("out.txt"), ":" + std::to_string(unused), false, true);
  ASSERT_TRUE(process);
  const auto lines = wait_for_lines(output("out.txt"), 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], StartsWith("No window opened: chromium ended with status 1: Missing X "
                                   "server or $DISPLAY. Open http://"));
  EXPECT_TRUE(process->wait(std::chrono::milliseconds(0)) == std::nullopt);
  process->interrupt();
  EXPECT_EQ(process->wait(), 0);
}

TEST_F(ClientShellStandin, TheBrowserRunsWithoutItsSandboxOnlyForRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher as root and as nobody";
  add_recording_browser();
  const struct {
    const char* name;
    bool unprivileged;
    const char* sandbox_words;
  } cases[] = {{"nobody", true, ""}, {"root", false, " --no-sandbox"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(install().record_file());
    std::ofstream(browser_calls(), std::ios::trunc).flush();
    auto process = start(output(std::string("out-") + c.name + ".txt"), ":0", c.unprivileged);
    ASSERT_TRUE(process);
    // The window closed: the shell ends, and the program with it.
    EXPECT_EQ(process->wait(), 0) << process->error_output();
    const auto lines = read_lines(output(std::string("out-") + c.name + ".txt"));
    ASSERT_EQ(lines.size(), 1u) << "browser calls: "
                                << ::testing::PrintToString(read_lines(browser_calls()));
    const auto url = lines[0].substr(lines[0].find("http://"));
    EXPECT_EQ(lines[0], "clipboard-host is serving the page at " + url);
    EXPECT_THAT(read_lines(browser_calls()),
                ElementsAre("--app=" + url + " --user-data-dir=" + cache().string() +
                            "/brindova-client-shell --no-first-run "
                            "--disable-features=Translate --disable-background-networking" +
                            c.sandbox_words));
  }
}

TEST_F(ClientShellStandin, ASecondStartSaysTheProgramIsRunningAndOpensAWindowOnIt) {
  auto first = start(output("first.txt"));
  ASSERT_TRUE(first);
  const auto first_lines = wait_for_lines(output("first.txt"), 2);
  ASSERT_EQ(first_lines.size(), 2u);
  const auto url = first_lines[0].substr(first_lines[0].find("http://"));
  const auto address = parse_page_url(url);
  ASSERT_TRUE(address) << url;

  // Without a display it says why it opens none, and ends; the first keeps serving.
  auto second = start(output("second.txt"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(), 0);
  EXPECT_THAT(read_lines(output("second.txt")),
              ElementsAre("clipboard-host is already running at " + url,
                          "No window opened: no display (DISPLAY is not set; run it on a desktop "
                          "or under xvfb-run). The running program still serves " +
                              url));
  EXPECT_TRUE(accepts_connections(address->port));

  // With one, it opens the window on the running program.
  add_recording_browser();
  auto third = start(output("third.txt"), ":0");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->wait(), 0);
  EXPECT_THAT(read_lines(output("third.txt")),
              ElementsAre("clipboard-host is already running at " + url));
  const auto calls = read_lines(browser_calls());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0], StartsWith("--app=" + url + " "));

  EXPECT_TRUE(accepts_connections(address->port));
  first->interrupt();
  EXPECT_EQ(first->wait(), 0);
}

}  // namespace
}  // namespace clipboard_host::testing
