// The inbox through the real executable: what an add acknowledged survives the program being
// killed (SIGKILL) in the middle of a burst of adds, and a data folder that stops being writable
// is answered 503 without ending the program.
#include "tests/reliability/raw_socket.hpp"
#include "tests/support/host_harness.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"
#include "tests/support/waiting.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace http = boost::beast::http;

// One started program and the page address its shell was given.
struct started {
  std::unique_ptr<host_process> process;
  page_address address;
};

class InboxDurability : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    install_.emplace(scratch_.path());
    ASSERT_TRUE(install_->ok());
    install_->write_port_file(std::to_string(free_port()));
  }

  std::optional<started> start(bool unprivileged = false) {
    host_options options;
    options.shell = shell_behaviour{0, scratch_.path() / "release"};
    options.local_app_data = install_->app_data().string();
    options.unprivileged = unprivileged;
    const auto before = install_->shell_calls().size();
    auto process = install_->start(options);
    if (!process) return std::nullopt;
    const auto calls = install_->wait_for_shell_calls(before + 1);
    if (calls.size() != before + 1) {
      ADD_FAILURE() << "no shell call: " << process->error_output();
      return std::nullopt;
    }
    const auto address = parse_page_url(calls.back());
    if (!address) return std::nullopt;
    return started{std::move(process), *address};
  }

  // The page's POST of `body` to `word`; nothing when the connection failed or got no answer.
  static std::optional<http::response<http::string_body>> post(const page_address& to,
                                                               std::string_view word,
                                                               std::string_view body) {
    const std::string host = "127.0.0.1:" + std::to_string(to.port);
    const std::string request = "POST /" + to.token + "/" + std::string(word) +
                                " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: "
                                "application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                std::string(body);
    try {
      server_connection connection(to.port);
      connection.send(request);
      return connection.read_answer();
    } catch (const boost::system::system_error&) {
      return std::nullopt;
    }
  }

  // Every id the inbox holds, page by page, in the list's order.
  static std::vector<std::string> all_ids(const page_address& to, std::string* recovered) {
    std::vector<std::string> ids;
    std::string body = R"({"state":"all","limit":200})";
    for (int pages = 0; pages < 1000; ++pages) {
      const auto answer = post(to, "inbox-list", body);
      if (!answer || answer->result_int() != 200) {
        ADD_FAILURE() << "list failed: " << (answer ? answer->body() : "no answer");
        return ids;
      }
      const auto page = json::parse(answer->body());
      if (recovered != nullptr) *recovered = std::string(page.at("recovered").as_string());
      for (const auto& m : page.at("messages").as_array()) {
        ids.emplace_back(m.at("record").at("id").as_string());
      }
      if (page.at("next").is_null()) return ids;
      body = R"({"state":"all","limit":200,"before":)" + json::serialize(page.at("next")) + "}";
    }
    ADD_FAILURE() << "the list did not end";
    return ids;
  }

  scratch_directory scratch_;
  std::optional<host_install> install_;
};

std::string add_body(const std::vector<std::string>& ids) {
  std::string body = R"({"source":"feed","messages":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    body += std::string(i > 0 ? "," : "") + R"({"account":"vorlinn-7","conversation":"张伟",)" +
            R"("sender":"张伟","id":")" + ids[i] + R"(","kind":"direct","text":"两箱苹果",)" +
            R"("created":)" + std::to_string(1'790'000'000'000 + static_cast<long>(i)) + "}";
  }
  return body + "]}";
}

TEST_F(InboxDurability, EveryAcknowledgedAddSurvivesAKillInTheMiddleOfABurst) {
  std::mt19937 random(std::random_device{}());
  std::set<std::string> acknowledged;
  constexpr int rounds = 4;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto host = start();
    ASSERT_TRUE(host);
    // Adds of 10 records each, one after another, until the program is gone; some ids are
    // sent again, as the page does when a source repeats itself.
    std::mutex mutex;
    std::set<std::string> acked_now;
    std::atomic<int> answered{0};
    std::thread burst([&, round, to = host->address] {
      for (int batch = 0; batch < 500; ++batch) {
        std::vector<std::string> ids;
        for (int i = 0; i < 10; ++i) {
          ids.push_back("r" + std::to_string(round) + "-" + std::to_string(batch) + "-" +
                        std::to_string(i));
        }
        if (batch > 0) ids.push_back("r" + std::to_string(round) + "-0-0");
        const auto answer = post(to, "inbox-add", add_body(ids));
        if (!answer) return;
        if (answer->result_int() != 200) {
          ADD_FAILURE() << "add answered " << answer->result_int() << ": " << answer->body();
          return;
        }
        {
          const std::lock_guard lock(mutex);
          acked_now.insert(ids.begin(), ids.end());
        }
        ++answered;
      }
    });
    // A random point of the burst: after some adds were answered, while others are on the way.
    const int kill_after = std::uniform_int_distribution<int>(1, 40)(random);
    EXPECT_TRUE(wait_until([&] { return answered.load() >= kill_after; }))
        << "answered " << answered.load();
    ASSERT_EQ(::kill(-host->process->pid(), SIGKILL), 0);
    EXPECT_EQ(host->process->wait(), 128 + SIGKILL);
    burst.join();
    {
      const std::lock_guard lock(mutex);
      acknowledged.insert(acked_now.begin(), acked_now.end());
    }

    // Started again on the same data folder: the database opens as it was left.
    auto again = start();
    ASSERT_TRUE(again);
    std::string recovered = "unset";
    const auto ids = all_ids(again->address, &recovered);
    EXPECT_EQ(recovered, "");
    const std::set<std::string> stored(ids.begin(), ids.end());
    EXPECT_EQ(stored.size(), ids.size()) << "an id is listed twice";
    std::size_t missing = 0;
    for (const auto& id : acknowledged) missing += stored.count(id) == 0 ? 1 : 0;
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged";
    EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(10 * kill_after));
    ASSERT_EQ(::kill(-again->process->pid(), SIGKILL), 0);
    again->process->wait();
  }
  EXPECT_TRUE(fs::exists(install_->data_folder() / "inbox.sqlite3"));
}

TEST_F(InboxDurability, SqliteIsLoadedAndTheDatabaseOpenedByTheFirstInboxCallAndNotBefore) {
  auto host = start();
  ASSERT_TRUE(host);
  // Started, self-checked and serving: no SQLite yet.
  EXPECT_FALSE(maps_file(host->process->pid(), "libsqlite3.so"));
  EXPECT_FALSE(fs::exists(install_->data_folder() / "inbox.sqlite3"));
  const auto listed = post(host->address, "inbox-list", R"({"state":"all"})");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->result_int(), 200u) << listed->body();
  EXPECT_TRUE(maps_file(host->process->pid(), "libsqlite3.so"));
  EXPECT_TRUE(fs::exists(install_->data_folder() / "inbox.sqlite3"));
  touch(scratch_.path() / "release");
  EXPECT_EQ(host->process->wait(), 0);
}

TEST_F(InboxDurability, ADataFolderThatCannotBeWrittenIsUnavailableUntilItCanBe) {
  // The unprivileged program owns its data folder, which the test then makes read-only.
  fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::others_exec |
                                       fs::perms::others_read | fs::perms::group_exec |
                                       fs::perms::group_read);
  fs::create_directories(install_->data_folder());
  ASSERT_EQ(::chown(install_->app_data().c_str(), 65534, 65534), 0);
  for (const auto& entry : fs::recursive_directory_iterator(install_->app_data())) {
    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
  }
  // Where the stand-in shell, run as the same user, records its call.
  const auto calls = scratch_.path() / "shell-calls.txt";
  std::ofstream(calls).close();
  fs::permissions(calls, fs::perms::all);
  auto host = start(/*unprivileged=*/true);
  ASSERT_TRUE(host);
  fs::permissions(install_->data_folder(), fs::perms::owner_read | fs::perms::owner_exec);

  const std::string one = add_body({"a"});
  for (const char* word : {"inbox-add", "inbox-list"}) {
    SCOPED_TRACE(word);
    const auto answer = post(host->address, word,
                             std::string_view(word) == "inbox-add" ? one : R"({"state":"all"})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result_int(), 503u);
    EXPECT_EQ(answer->body(), "inbox unavailable: database cannot be written\n");
  }
  // The program lives on and the next call, once the folder is writable again, is stored.
  fs::permissions(install_->data_folder(), fs::perms::owner_all);
  const auto added = post(host->address, "inbox-add", one);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->result_int(), 200u) << added->body();
  touch(scratch_.path() / "release");
  EXPECT_EQ(host->process->wait(), 0);
}

}  // namespace
}  // namespace clipboard_host::testing
