// The data folder's small files as someone else may have left them: "port.txt" and the session
// record are read only as regular files of a few bytes, never waited on, never read whole when
// they are large.
#include "clipboard-host/launcher/preferred_port.hpp"
#include "clipboard-host/launcher/session_file.hpp"

#include "tests/support/scratch_directory.hpp"
#include "tests/support/waiting.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace clipboard_host::launcher {
namespace {

using clipboard_host::testing::scratch_directory;
namespace fs = std::filesystem;

// Runs `read` on another thread; when it waits on the named pipe `fifo`, opens the pipe for
// writing so that it ends, and fails the test.
template <class Read>
auto without_waiting_on(const fs::path& fifo, Read read) {
  auto reading = std::async(std::launch::async, read);
  if (reading.wait_for(clipboard_host::testing::event_limit) != std::future_status::ready) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "the read waited on the named pipe " << fifo;
  }
  return reading.get();
}

TEST(DataFiles, APortFileThatIsNotASmallRegularFileGivesTheDefaultPort) {
  scratch_directory data;
  const auto port_file = data.path() / "port.txt";
  ASSERT_EQ(::mkfifo(port_file.c_str(), 0600), 0);
  EXPECT_EQ(without_waiting_on(port_file, [&] { return read_port_file(data.path()); }),
            default_port);
  fs::remove(port_file);

  const struct {
    std::string name;
    std::string content;
    unsigned short port;
  } cases[] = {
      {"a port with white space, 64 bytes", "8080" + std::string(60, ' '), 8080},
      {"a port with white space, 65 bytes", "8080" + std::string(61, ' '), default_port},
      {"a port and then 400 MB", "8080", default_port},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    data.write("port.txt", c.content);
    // Sparse: the file system holds no data for it.
    if (c.name.ends_with("400 MB")) fs::resize_file(port_file, 400'000'000);
    EXPECT_EQ(read_port_file(data.path()), c.port);
  }
  fs::remove(port_file);
  fs::create_directory(port_file);
  EXPECT_EQ(read_port_file(data.path()), default_port);
}

TEST(DataFiles, ASessionRecordThatIsANamedPipeIsNoRecord) {
  scratch_directory data;
  const auto record_file = data.path() / "native-session.json";
  ASSERT_EQ(::mkfifo(record_file.c_str(), 0600), 0);
  const session record = without_waiting_on(record_file, [&] { return load_session(data.path()); });
  EXPECT_EQ(record.Port, 0);
  EXPECT_EQ(record.Directory, "");
  EXPECT_EQ(record.Token, "");
}

}  // namespace
}  // namespace clipboard_host::launcher
