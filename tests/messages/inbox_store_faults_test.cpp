// The inbox store meets a damaged database file, another program holding its write lock, and
// looks after the files' permission bits (Linux: a Python child with its own SQLite holds the
// lock).
#include "clipboard-host/messages/inbox_errc.hpp"
#include "clipboard-host/messages/inbox_store.hpp"
#include "tests/messages/inbox_printers.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/spawn_child.hpp"
#include "tests/support/waiting.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace clipboard_host::messages {
namespace {

namespace fs = std::filesystem;
using testing::HasError;
using testing::IsOk;
using testing::scratch_directory;

inbox_record record(std::string id, std::int64_t created) {
  return {"vorlinn-7", "张伟", "张伟", std::move(id), "direct", "两箱", created};
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

unsigned mode_of(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return 0;
  return status.st_mode & 0777;
}

std::vector<fs::path> files_named(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

class InboxStoreFaults : public ::testing::Test {
 protected:
  std::unique_ptr<inbox_store> open_store(std::chrono::milliseconds busy = inbox_busy_timeout) {
    inbox_store_options options;
    options.folder = folder_.path();
    options.busy_timeout = busy;
    return std::make_unique<inbox_store>(options);
  }
  fs::path database() const { return folder_.path() / inbox_file_name; }

  scratch_directory folder_;
};

TEST_F(InboxStoreFaults, OwnerAloneMayReadTheDatabaseAndItsJournal) {
  auto store = open_store();
  ASSERT_THAT(store->add("feed", {record("a", 1)}), IsOk());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(mode_of(database().string() + suffix), 0600u);
  }
}

TEST_F(InboxStoreFaults, MovesADamagedFileAsideAndStartsAFreshOne) {
  std::mt19937 random(7);
  std::string noise(64 * 1024, '\0');
  for (auto& byte : noise) byte = static_cast<char>(random());
  const struct {
    const char* name;
    // Damages the database in place, after a store has written and closed it.
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"random bytes", [&](const fs::path& file) { write_bytes(file, noise); }},
      {"truncated",
       [](const fs::path& file) {
         const auto bytes = read_bytes(file);
         write_bytes(file, bytes.substr(0, bytes.size() / 3));
       }},
      {"header overwritten",
       [&](const fs::path& file) {
         auto bytes = read_bytes(file);
         bytes.replace(0, 100, noise.substr(0, 100));
         write_bytes(file, bytes);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory folder;
    inbox_store_options options;
    options.folder = folder.path();
    {
      inbox_store store(options);
      std::vector<inbox_record> many;
      for (int i = 0; i < 400; ++i) many.push_back(record("m" + std::to_string(i), i));
      ASSERT_THAT(store.add("feed", many), IsOk());
    }
    const fs::path file = folder.path() / inbox_file_name;
    c.damage(file);
    const std::string damaged = read_bytes(file);

    inbox_store store(options);
    auto page = store.list(inbox_state::all, 10, std::nullopt);
    ASSERT_THAT(page, IsOk());
    EXPECT_TRUE(page->messages.empty());
    ASSERT_THAT(page->recovered, ::testing::StartsWith("inbox.sqlite3.damaged-"));
    // Kept, byte for byte, under the name the answer gives.
    EXPECT_EQ(read_bytes(folder.path() / page->recovered), damaged);
    // The fresh database works and says what happened for the rest of the run.
    ASSERT_THAT(store.add("feed", {record("new", 5)}), IsOk());
    auto after = store.list(inbox_state::all, 10, std::nullopt);
    ASSERT_THAT(after, IsOk());
    ASSERT_EQ(after->messages.size(), 1u);
    EXPECT_EQ(after->recovered, page->recovered);
    EXPECT_EQ(files_named(folder.path(), "inbox.sqlite3.damaged-").size(), 1u);
  }
}

// A Python child holding BEGIN IMMEDIATE on the database until the release file appears.
class lock_holder {
 public:
  lock_holder(const fs::path& database, const fs::path& folder)
      : ready_(folder / "locked"), release_(folder / "release") {
    const std::string script =
        "import os, sqlite3, sys, time\n"
        "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "db.execute('BEGIN IMMEDIATE')\n"
        "db.execute(\"INSERT INTO facts (name, value) VALUES ('other', 1)\")\n"
        "open(sys.argv[2], 'w').close()\n"
        "while not os.path.exists(sys.argv[3]): time.sleep(0.01)\n"
        "db.execute('ROLLBACK')\n";
    platform::spawn_settings settings;
    settings.close_descriptors_from(3);
    auto pid = testing::spawn_child(
        {"python3", "-c", script, database.string(), ready_.string(), release_.string()}, settings);
    if (pid) pid_ = *pid;
  }
  ~lock_holder() {
    release();
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool holds() const {
    return pid_ > 0 && testing::wait_until([&] { return fs::exists(ready_); });
  }
  void release() { std::ofstream(release_).close(); }
  // Waits until the child has let go of the lock and ended.
  bool ended() {
    int status = 0;
    const bool done = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  fs::path ready_;
  fs::path release_;
  pid_t pid_ = -1;
};

TEST_F(InboxStoreFaults, AnotherProgramsWriteLockFailsChangesButNotReading) {
  // A short busy timeout keeps the test quick; the wait itself is the database's.
  auto store = open_store(std::chrono::milliseconds(200));
  ASSERT_THAT(store->add("feed", {record("a", 1)}), IsOk());

  scratch_directory signals;
  lock_holder other(database(), signals.path());
  ASSERT_TRUE(other.holds());
  EXPECT_THAT(store->add("feed", {record("b", 2)}), HasError(inbox_errc::store_locked));
  EXPECT_THAT(store->mark("a", true), HasError(inbox_errc::store_locked));
  EXPECT_THAT(store->add_watch_entry({"direct", "张伟"}), HasError(inbox_errc::store_locked));
  // Reading goes on beside the other writer.
  auto page = store->list(inbox_state::all, 10, std::nullopt);
  ASSERT_THAT(page, IsOk());
  EXPECT_EQ(page->messages.size(), 1u);

  other.release();
  ASSERT_TRUE(other.ended());
  auto added = store->add("feed", {record("b", 2)});
  ASSERT_THAT(added, IsOk());
  EXPECT_EQ(added->added, 1);
  // Nothing of the refused calls was written.
  auto after = store->list(inbox_state::unhandled, 10, std::nullopt);
  ASSERT_THAT(after, IsOk());
  EXPECT_EQ(after->messages.size(), 2u);
}

TEST_F(InboxStoreFaults, AFolderThatIsNotThereFailsEveryCallUntilItIs) {
  inbox_store_options options;
  options.folder = folder_.path() / "missing";
  inbox_store store(options);
  EXPECT_THAT(store.add("feed", {record("a", 1)}), HasError(inbox_errc::store_unwritable));
  EXPECT_THAT(store.list(inbox_state::all, 1, std::nullopt),
              HasError(inbox_errc::store_unwritable));
  fs::create_directory(options.folder);
  EXPECT_THAT(store.add("feed", {record("a", 1)}), IsOk());
}

}  // namespace
}  // namespace clipboard_host::messages
