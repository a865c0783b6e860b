// The launch sequence through the real clipboard-host.exe, installed with the page's files and
// a stand-in client shell in a folder with Chinese characters and spaces: the shell gets the
// page address, the session record names the install, the shell's exit code or a missing shell
// decides the exit code and the message box, and local recognition without its models is
// reported unavailable while the shell runs.
#include "clipboard-host/core/utf8_path.hpp"
#include "clipboard-host/launcher/session_file.hpp"
#include "clipboard-host/platform/client_shell_process.hpp"
#include "clipboard-host/platform/executable.hpp"
#include "clipboard-host/platform/files.hpp"
#include "clipboard-host/platform/windows.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "tests/support/environment_variables.hpp"
#include "tests/support/message_box_watch_win.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"
#include "tests/support/waiting.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace clipboard_host::launcher {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOfArray;
using testing::IsOk;

constexpr std::string_view box_caption = "Calvetra";
constexpr std::string_view box_heading = "无法启动Calvetra客户端。\n\n";

// What the stand-in shell records: the page address, then its standard streams and handles.
const std::regex shell_record_shape(
    "http://127\\.0\\.0\\.1:([0-9]+)/index\\.html#clipboard=([0-9]+)\\.([0-9a-f]{32})\n"
    "stdin:char\nstdout:char\ninherited:File:char File:char File:char\n");

// A loopback port that was free a moment ago, so that no start takes the default port, which
// other programs on the machine may be using.
unsigned short free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(boost::asio::ip::tcp::v4(), ec);
  acceptor.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0}, ec);
  const auto endpoint = acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The system's own texts of two errors, as Boost gives them (a final ASCII '.' removed): on
// Windows and under Wine, English first, then Chinese (code page 936).
struct system_text_set {
  std::vector<std::string> english;
  std::vector<std::string> chinese;
};
const system_text_set file_not_found_texts{
    {"The system cannot find the file specified", "File not found"},
    {"系统找不到指定的文件。", "找不到文件。"}};
const system_text_set access_denied_texts{{"Access is denied", "Access denied"},
                                          {"拒绝访问。", "访问被拒绝。"}};

// The texts that may appear in the code page in force: Chinese text must arrive intact there,
// never as replacement characters; English where the system speaks it.
std::vector<std::string> system_texts(const system_text_set& texts) {
  if (::GetACP() == 936) return texts.chinese;
  std::vector<std::string> all = texts.english;
  all.insert(all.end(), texts.chinese.begin(), texts.chinese.end());
  return all;
}

std::vector<std::string> with_heading(std::vector<std::string> texts) {
  for (auto& text : texts) text.insert(0, box_heading);
  return texts;
}

class LaunchSequenceWin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    const auto self = platform::executable_path();
    ASSERT_THAT(self, IsOk());
    // Staged beside this suite by the build.
    const fs::path staged = self->parent_path() / "launch-install";
    install_ = scratch_.path() / fs::path(u8"安装 目录 Calvetra");
    std::error_code ec;
    fs::create_directories(install_, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const char* name : {"clipboard-host.exe", "index.html", "style.css", "brindova.png"}) {
      fs::copy_file(staged / name, install_ / name, ec);
      ASSERT_FALSE(ec) << name << ": " << ec.message();
    }
    fs::copy_file(staged / "client_shell_standin.exe", install_ / "BrindovaClient.exe", ec);
    ASSERT_FALSE(ec) << ec.message();

    const fs::path app_data = scratch_.path() / fs::path(u8"应用 数据");
    data_folder_ = app_data / "BrindovaClipboard";
    fs::create_directories(data_folder_, ec);
    ASSERT_FALSE(ec) << ec.message();
    write_file(data_folder_ / "port.txt", std::to_string(free_port()));
    shell_record_ = scratch_.path() / "shell.txt";
    // The launcher and its shell inherit this process's environment.
    testing::set_environment_variable("LOCALAPPDATA", path_text(app_data));
    testing::set_environment_variable("CLIENT_SHELL_STANDIN_RECORD", path_text(shell_record_));
  }
  void TearDown() override {
    for (const char* name : {"LOCALAPPDATA", "CLIENT_SHELL_STANDIN_RECORD",
                             "CLIENT_SHELL_STANDIN_EXIT", "CLIENT_SHELL_STANDIN_WAIT_FOR"}) {
      testing::unset_environment_variable(name);
    }
  }

  static std::string path_text(const fs::path& path) {
    auto text = core::utf8_from_path(path);
    return text ? *text : std::string();
  }

  // Runs the launcher to its end while a test thread watches for its message box; gives the
  // exit code and the box's text (empty when none was shown). `meanwhile` runs once the launcher
  // has started.
  std::pair<int, std::string> launch(const std::function<void()>& meanwhile = {}) const {
    auto run = std::async(std::launch::async, [this] {
      return platform::run_client_shell_and_wait(install_ / "clipboard-host.exe", "");
    });
    if (meanwhile) meanwhile();
    std::optional<std::string> box;
    while (!box && run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      box = testing::dismiss_message_box(std::string(box_caption), std::chrono::milliseconds(500));
    }
    const auto status = run.get();
    EXPECT_TRUE(status) << (status ? "" : status.error().message());
    return {status ? status->code : -1, box.value_or("")};
  }

  testing::scratch_directory scratch_;
  fs::path install_;
  fs::path data_folder_;
  fs::path shell_record_;
};

TEST_F(LaunchSequenceWin, TheShellGetsThePageAddressAndTheRecordNamesTheInstall) {
  const auto [code, box] = launch();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(box, "");

  const auto shell = platform::read_whole_file(shell_record_);
  ASSERT_THAT(shell, IsOk());
  std::smatch address;
  ASSERT_TRUE(std::regex_match(*shell, address, shell_record_shape)) << *shell;
  EXPECT_EQ(address[1], address[2]);

  const session record = load_session(data_folder_);
  EXPECT_EQ(record.Directory, path_text(install_));
  EXPECT_EQ(std::to_string(record.Port), address[1].str());
  EXPECT_EQ(record.Token, address[3].str());
}

TEST_F(LaunchSequenceWin, TheShellsExitCodeDecidesTheExitCodeAndTheBox) {
  const struct {
    const char* shell_exit;
    int exit_code;
    std::string box;
  } cases[] = {
      {"3", 1, std::string(box_heading) + "exit status 3"},
      {"255", 1, std::string(box_heading) + "exit status 255"},
      // 0xC0000005, the code of a shell that crashed.
      {"-1073741819", 1, std::string(box_heading) + "exit status 0xC0000005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell_exit);
    testing::set_environment_variable("CLIENT_SHELL_STANDIN_EXIT", c.shell_exit);
    const auto [code, box] = launch();
    EXPECT_EQ(code, c.exit_code);
    EXPECT_EQ(box, c.box);
  }
}

TEST_F(LaunchSequenceWin, AMissingShellIsReportedInTheBox) {
  std::error_code ec;
  fs::remove(install_ / "BrindovaClient.exe", ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto [code, box] = launch();
  EXPECT_EQ(code, 1);
  EXPECT_THAT(box, AnyOfArray(with_heading(system_texts(file_not_found_texts))));
  // The record is saved once the server has answered its self-check, before the shell starts.
  EXPECT_FALSE(load_session(data_folder_).Token.empty());
}

TEST_F(LaunchSequenceWin, ADataFolderThatCannotBeWrittenShowsTheSystemsOwnText) {
  // A folder where the record belongs: replacing it is refused.
  std::error_code ec;
  fs::create_directory(data_folder_ / "native-session.json", ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto [code, box] = launch();
  EXPECT_EQ(code, 1);
  EXPECT_THAT(box, AnyOfArray(with_heading(system_texts(access_denied_texts))));
}

TEST_F(LaunchSequenceWin, LocalRecognitionWithoutTheModelsIsUnavailable) {
  // ONNX Runtime's library in the install folder's ocr folder, the models missing.
  std::error_code ec;
  fs::create_directory(install_ / "ocr", ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto self = platform::executable_path();
  ASSERT_THAT(self, IsOk());
  const std::string library = recognition::ocr_manifest::onnxruntime_library;
  fs::copy_file(self->parent_path() / "launch-install" / "ocr" / library,
                install_ / "ocr" / library, ec);
  ASSERT_FALSE(ec) << ec.message();
  const fs::path release = scratch_.path() / "end-the-shell";
  testing::set_environment_variable("CLIENT_SHELL_STANDIN_WAIT_FOR", path_text(release));

  // A 1 x 1 PNG: its header is read before the recognizer is loaded.
  const std::string body =
      R"({"image":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4)"
      R"(2mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="})";
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> answer;
  std::string record;
  const auto [code, box] = launch([&] {
    // The shell ends however this ends, and the launcher with it.
    const struct end_shell {
      const fs::path& file;
      ~end_shell() { write_file(file, ""); }
    } end{release};
    std::smatch address;
    // Generous: under Wine the launcher's start takes seconds on a loaded machine.
    const bool started = testing::wait_until(
        [&] {
          auto read = platform::read_whole_file(shell_record_);
          if (read) record = std::move(*read);
          return std::regex_match(record, address, shell_record_shape);
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(started) << "the shell's record, last seen: " << record;
    const std::string host = "127.0.0.1:" + address[1].str();
    testing::server_connection connection(static_cast<unsigned short>(std::stoi(address[1].str())));
    connection.send("POST /" + address[3].str() + "/ocr-local HTTP/1.1\r\nHost: " + host +
                    "\r\nOrigin: http://" + host +
                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
    // Loading ONNX Runtime's library comes before the models are found missing.
    answer = connection.read_answer(std::chrono::seconds(120));
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(box, "");
  ASSERT_TRUE(answer) << "no answer from the launcher's server";
  EXPECT_EQ(answer->result_int(), 503u);
  EXPECT_EQ(answer->body(), "本机文字识别不可用\n");
}

TEST_F(LaunchSequenceWin, ASecondStartReusesTheLiveServerOfThisProgram) {
  const fs::path release = scratch_.path() / "end-the-first-shell";
  testing::set_environment_variable("CLIENT_SHELL_STANDIN_WAIT_FOR", path_text(release));
  std::string first;
  std::string second;
  const auto [code, box] = launch([&] {
    const struct end_shell {
      const fs::path& file;
      ~end_shell() { write_file(file, ""); }
    } end{release};
    std::smatch address;
    const bool started = testing::wait_until(
        [&] {
          auto read = platform::read_whole_file(shell_record_);
          if (read) first = std::move(*read);
          return std::regex_match(first, address, shell_record_shape);
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(started) << "the first shell's record, last seen: " << first;
    // The second start's shell records elsewhere and ends at once.
    const fs::path second_record = scratch_.path() / "second-shell.txt";
    testing::set_environment_variable("CLIENT_SHELL_STANDIN_RECORD", path_text(second_record));
    testing::unset_environment_variable("CLIENT_SHELL_STANDIN_WAIT_FOR");
    const auto status = platform::run_client_shell_and_wait(install_ / "clipboard-host.exe", "");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    auto read = platform::read_whole_file(second_record);
    if (read) second = std::move(*read);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(box, "");
  ASSERT_FALSE(first.empty());
  // The same page address: the live server was reused.
  EXPECT_EQ(second.substr(0, second.find('\n')), first.substr(0, first.find('\n')));
}

TEST_F(LaunchSequenceWin, AnotherProgramOnTheRecordedPortGetsNoProbe) {
  // This suite holds the recorded port, as a program that took it after the server ended would.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(io);
  holder.open(boost::asio::ip::tcp::v4());
  holder.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  holder.listen();
  const auto held = holder.local_endpoint().port();
  const std::string token = "0123456789abcdef0123456789abcdef";
  ASSERT_THAT(save_session(data_folder_, {path_text(install_), held, token}), IsOk());
  ASSERT_EQ(load_session(data_folder_).Port, held);

  const auto [code, box] = launch();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(box, "");
  const auto shell = platform::read_whole_file(shell_record_);
  ASSERT_THAT(shell, IsOk());
  std::smatch address;
  ASSERT_TRUE(std::regex_match(*shell, address, shell_record_shape)) << *shell;
  EXPECT_NE(address[1].str(), std::to_string(held));
  EXPECT_NE(address[3].str(), token);
  // Nobody connected: a connection would wait in the listener's queue.
  holder.non_blocking(true);
  boost::system::error_code ec;
  boost::asio::ip::tcp::socket probe(io);
  holder.accept(probe, ec);
  EXPECT_EQ(ec, boost::asio::error::would_block) << "the launcher connected to the held port";
}

}  // namespace
}  // namespace clipboard_host::launcher
