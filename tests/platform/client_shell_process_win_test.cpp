// Starting the client shell through CreateProcessW: a stand-in shell records the argument it
// received and its standard streams, and exits with the status it is told to.
#include "clipboard-host/platform/client_shell_process.hpp"

#include "clipboard-host/platform/executable.hpp"
#include "clipboard-host/platform/files.hpp"
#include "clipboard-host/platform/windows.hpp"
#include "tests/support/environment_variables.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace clipboard_host::platform {

// For GoogleTest's messages about a result.
std::ostream& operator<<(std::ostream& out, const exit_status& status) {
  return out << describe(status);
}

namespace {

using testing::HasErrorCondition;
using testing::IsOk;
using testing::IsOkAndHolds;

// The stand-in's report when it holds exactly its three standard streams on the null device.
constexpr const char* inherited_null_streams = "inherited:File:char File:char File:char\n";

// The stand-in shell copied into an install folder with Chinese characters and spaces.
class ClientShellProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    const auto self = executable_path();
    ASSERT_THAT(self, IsOk());
    // A u8 literal is converted to the path as UTF-8, while a plain one may be read in the active
    // code page and lose these characters.
    folder_ = scratch_.path() / std::filesystem::path(u8"安装 目录");
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    ASSERT_FALSE(ec) << ec.message();
    shell_ = folder_ / "BrindovaClient.exe";
    // Without an overwrite option copy_file reports an error when the target exists, so this
    // relies on the folder not holding a shell yet.
    std::filesystem::copy_file(self->parent_path() / "client_shell_standin.exe", shell_, ec);
    ASSERT_FALSE(ec) << ec.message();
    record_ = folder_ / std::filesystem::path(u8"记录.txt");
    // Set before any shell is started, since a child gets its environment at creation. The cast
    // passes the UTF-8 bytes of the path on unchanged.
    testing::set_environment_variable("CLIENT_SHELL_STANDIN_RECORD",
                                      reinterpret_cast<const char*>(record_.u8string().c_str()));
  }
  void TearDown() override {
    testing::unset_environment_variable("CLIENT_SHELL_STANDIN_RECORD");
    testing::unset_environment_variable("CLIENT_SHELL_STANDIN_EXIT");
  }

  testing::scratch_directory scratch_;
  std::filesystem::path folder_;
  std::filesystem::path shell_;
  std::filesystem::path record_;
};

TEST_F(ClientShellProcess, PassesOneArgumentExactlyWithStreamsOnTheNullDevice) {
  const std::string arguments[] = {
      "http://127.0.0.1:8123/index.html#clipboard=8123.abcdef",
      "with space and \"quotes\" and trailing backslash\\",
      "中文 参数",
  };
  for (const auto& argument : arguments) {
    SCOPED_TRACE(argument);
    const auto status = run_client_shell_and_wait(shell_, argument);
    ASSERT_THAT(status, IsOk());
    EXPECT_EQ(status->code, 0);
    EXPECT_FALSE(status->signalled);
    // Read only after the call has returned, when the shell has ended and its record is complete.
    // The last line of the record lists the inherited handles, so even the plain argument cases
    // fail if an extra handle gets through.
    EXPECT_THAT(read_whole_file(record_),
                IsOkAndHolds(argument + "\nstdin:char\nstdout:char\n" + inherited_null_streams));
  }
}

// CreateProcessW with inheritance switched on passes on every inheritable handle of the process,
// unless the start names a list of those allowed. The standard streams need inheritance, so the
// test opens two further inheritable handles and expects neither in the shell's report. A shell
// holding a copy of the listener could keep its port in use after this process has closed it.
TEST_F(ClientShellProcess, TheShellInheritsItsNullStreamsAndNothingElse) {
  // Inheritable like the launcher's listener: an Asio socket, and an event made so on purpose.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port, so the test cannot collide with another listener.
  boost::asio::ip::tcp::acceptor listener(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The third member of the attributes, TRUE, is what makes the handle inheritable; with null
  // attributes it would not be.
  const win::unique_handle event(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const auto socket = reinterpret_cast<HANDLE>(static_cast<SOCKET>(listener.native_handle()));
  DWORD flags = 0;
  // The inherit flag is checked first because the test would otherwise pass without showing
  // anything.
  ASSERT_TRUE(::GetHandleInformation(socket, &flags));
  ASSERT_TRUE(flags & HANDLE_FLAG_INHERIT) << "the socket is not inheritable: nothing to prove";

  // The listener and the event are locals that stay open until the test ends, so both can be
  // inherited while the shell is being created. Either one getting through would add an entry
  // after the three File:char ones.
  const auto status = run_client_shell_and_wait(shell_, "x");
  ASSERT_THAT(status, IsOk());
  EXPECT_THAT(read_whole_file(record_),
              IsOkAndHolds(std::string("x\nstdin:char\nstdout:char\n") + inherited_null_streams));
}

TEST_F(ClientShellProcess, ReportsTheShellsExitCode) {
  const struct {
    const char* exit;
    int code;
    const char* text;
  } cases[] = {
      {"3", 3, "exit status 3"},
      {"255", 255, "exit status 255"},
      // 0xC000013A (ended by Ctrl+C) and 0xC0000005 (access violation).
      {"-1073741510", -1073741510, "exit status 0xC000013A"},
      {"-1073741819", -1073741819, "exit status 0xC0000005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    testing::set_environment_variable("CLIENT_SHELL_STANDIN_EXIT", c.exit);
    const auto status = run_client_shell_and_wait(shell_, "x");
    ASSERT_THAT(status, IsOk());
    EXPECT_EQ(status->code, c.code);
    EXPECT_EQ(describe(*status), c.text);
  }
}

TEST_F(ClientShellProcess, FailsWhenTheShellIsMissing) {
  // The folder exists and only the file is missing. Comparing with the portable condition keeps
  // the test free of the Windows error number.
  EXPECT_THAT(run_client_shell_and_wait(folder_ / "Missing.exe", "x"),
              HasErrorCondition(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace clipboard_host::platform
