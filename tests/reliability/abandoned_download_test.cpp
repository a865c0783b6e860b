// Peers that give up on an answer while it is being sent: a browser navigating away while an image
// loads, a tool closing its connections. The program keeps serving and ends only with its shell.
#include "tests/reliability/raw_socket.hpp"
#include "tests/reliability/running_host.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AbandonedDownloads : public running_host {
 protected:
  // Far more than the sockets' buffers hold, so the answer is still being sent when the peer goes.
  void prepare_install(const fs::path& install_folder) override {
    fs::create_directories(install_folder / "tutorial");
    std::ofstream(install_folder / "tutorial" / "large.jpg", std::ios::binary)
        << std::string(16 << 20, '\xff');
  }
};

TEST_F(AbandonedDownloads, PeersClosingWithTheAnswerUnreadLeaveTheProgramServing) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      raw_socket peer(port());
      ASSERT_TRUE(peer.ok());
      ASSERT_TRUE(peer.send(get("/tutorial/large.jpg")));
      // The answer has begun: its head is here and the body is on its way.
      ASSERT_TRUE(peer.receive_until("\r\n\r\n", 20s)) << peer.received();
      ASSERT_EQ(peer.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << peer.received();
      if (round % 2 == 0) peer.shut_down_sending();
      // Closing with unread data resets the connection under the sender.
    }
    EXPECT_EQ(send(get(route("health"))).result_int(), 200);
  }
  // TearDown ends the shell and expects the program's exit code 0.
}

}  // namespace
}  // namespace clipboard_host::testing
