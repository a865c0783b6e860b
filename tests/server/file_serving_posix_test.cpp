// File serving against POSIX-only kinds of file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "clipboard-host/server/file_serving.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/waiting.hpp"

namespace clipboard_host::server {
namespace {

using clipboard_host::testing::scratch_directory;

TEST(FileServingPosix, RefusesAFifoWithoutWaitingForAWriter) {
  scratch_directory install;
  const auto fifo = install.path() / "index.html";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  auto served = std::async(std::launch::async,
                           [&] { return serve_file({}, "/index.html", install.path()).status; });
  if (served.wait_for(clipboard_host::testing::event_limit) != std::future_status::ready) {
    // Release the blocked reader so the test ends instead of hanging.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "serving waited on the FIFO";
  }
  EXPECT_EQ(served.get(), http::status::not_found);
}

}  // namespace
}  // namespace clipboard_host::server
