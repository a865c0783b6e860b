// What the running executable keeps to itself: no library's store outside its data folder after
// a recognition, and no core dump (nor any other view of its memory) for other processes.
#include "tests/launcher/host_fixture.hpp"
#include "tests/support/server_connection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;

// A white 8 x 8 grey PNG: nothing to read, but the whole engine runs on it.
constexpr std::string_view blank_png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAAAAADhZOFXAAAADklEQVR4nGP4DwUMlDEA98A/"
    "wbI0QbsAAAAASUVORK5CYII=";

class HostPrivacy : public host_fixture {
 protected:
  // Starts the executable with `options`, whose shell waits for the release file; the address
  // its shell was given.
  std::optional<page_address> start_serving(host_options options) {
    options.shell = shell_behaviour{0, release_file()};
    options.local_app_data = install().app_data().string();
    process_ = install().start(options);
    if (!process_) return std::nullopt;
    const auto calls = install().wait_for_shell_calls(1);
    if (calls.size() != 1) {
      ADD_FAILURE() << process_->error_output();
      return std::nullopt;
    }
    return parse_page_url(calls[0]);
  }

  void TearDown() override {
    if (!process_) return;
    touch(release_file());
    EXPECT_EQ(process_->wait(), 0) << process_->error_output();
  }

  fs::path release_file() const { return install().root() / "release"; }

  std::unique_ptr<host_process> process_;
};

TEST_F(HostPrivacy, KeepsNoTelemetryOfTheRecognizerAnywhere) {
  const fs::path home = install().root() / "home";
  fs::create_directories(home);
  host_options options;
  options.wrapper = {"env", "HOME=" + home.string(),
                     "XDG_CACHE_HOME=" + (home / ".cache").string()};
  const auto address = start_serving(options);
  ASSERT_TRUE(address);
  const std::string host = "127.0.0.1:" + std::to_string(address->port);
  const std::string body =
      R"({"image":"data:image/png;base64,)" + std::string(blank_png_base64) + R"("})";
  const auto answer = testing::exchange(
      address->port, "POST /" + address->token + "/ocr-local HTTP/1.1\r\nHost: " + host +
                         "\r\nOrigin: http://" + host +
                         "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: application/json\r\n"
                         "Content-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  ASSERT_EQ(answer.result_int(), 200u) << answer.body();
  // The runtime writes its store as the engine starts; the answer came after that.
  std::error_code ec;
  EXPECT_FALSE(fs::exists(home / ".cache" / "Microsoft", ec));
  for (const auto& entry : fs::recursive_directory_iterator(home, ec)) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

// The owner of the files in /proc/PID and the real user id in its status.
struct proc_owner {
  long entry_uid = -1;
  long process_uid = -1;
};

proc_owner owner_of(pid_t pid) {
  proc_owner owner;
  struct stat info {};
  const std::string folder = "/proc/" + std::to_string(pid);
  if (::stat((folder + "/status").c_str(), &info) == 0) owner.entry_uid = info.st_uid;
  std::ifstream status(folder + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) owner.process_uid = std::stol(line.substr(4));
  }
  return owner;
}

TEST_F(HostPrivacy, IsNotDumpable) {
  // The kernel gives a process that is not dumpable /proc files owned by root: visible only for a
  // process that is not root itself, hence the unprivileged run.
  host_options options;
  options.unprivileged = true;
  if (::geteuid() == 0) {
    // The unprivileged launcher writes its data folder and its shell its calls in the scratch
    // folder: they become the user's.
    std::error_code ec;
    ASSERT_EQ(::lchown(install().root().c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(install().root(), ec)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
  }
  ASSERT_TRUE(start_serving(options));
  const auto owner = owner_of(process_->pid());
  ASSERT_GT(owner.process_uid, 0) << "the test must run the executable as another user than root";
  EXPECT_EQ(owner.entry_uid, 0) << "/proc entries owned by the process's own user";
}

}  // namespace
}  // namespace clipboard_host::testing
