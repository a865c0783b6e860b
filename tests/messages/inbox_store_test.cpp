// The inbox store against a real SQLite file in a scratch data folder: adding, reading pages,
// marking, the bounds, the watch list's move-over, and reopening after a close. Runs on both
// systems (on Windows through e_sqlite3.dll beside the suite), in a folder named 张伟.
#include "clipboard-host/messages/inbox_store.hpp"

#include "clipboard-host/messages/inbox_errc.hpp"
#include "tests/messages/inbox_printers.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace clipboard_host::messages {

namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using testing::HasError;
using testing::IsOk;
using testing::scratch_directory;

constexpr std::int64_t day_ms = 24LL * 60 * 60 * 1000;
constexpr std::int64_t start_ms = 1'790'000'000'000;

inbox_record record(std::string id, std::int64_t created, std::string conversation = "张伟") {
  std::string text = "要两箱 " + id;
  return {"vorlinn-7", conversation,    conversation, std::move(id),
          "direct",    std::move(text), created};
}

std::vector<std::string> ids_of(const inbox_page& page) {
  std::vector<std::string> ids;
  for (const auto& m : page.messages) ids.push_back(m.record.ID);
  return ids;
}

class InboxStore : public ::testing::Test {
 protected:
  // A store in the scratch folder with a clock the test moves.
  std::unique_ptr<inbox_store> open_store(inbox_bounds bounds = {}) {
    inbox_store_options options;
    options.folder = folder_.path();
    options.bounds = bounds;
    options.now = [this] { return now_.load(); };
    return std::make_unique<inbox_store>(options);
  }

  std::vector<std::string> list_ids(inbox_store& store, inbox_state state) {
    auto page = store.list(state, 200, std::nullopt);
    EXPECT_THAT(page, IsOk());
    return page ? ids_of(*page) : std::vector<std::string>{};
  }

  scratch_directory folder_{"张伟"};
  std::atomic<std::int64_t> now_{start_ms};
};

TEST_F(InboxStore, KeepsOneRowPerIdAndReadsPagesNewestFirst) {
  auto store = open_store();
  auto added = store->add("feed", {record("a", 100), record("b", 300), record("c", 200)});
  ASSERT_THAT(added, IsOk());
  EXPECT_EQ(added->added, 3);
  EXPECT_EQ(added->unhandled, 3);
  ASSERT_THAT(store->mark("b", true), IsOk());

  // Seen again, with other contents: the stored row stays as it was, handled state included.
  auto again = store->add("wechat", {record("b", 999, "别人"), record("d", 300)});
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->added, 1);
  EXPECT_EQ(again->unhandled, 3);

  auto first = store->list(inbox_state::all, 2, std::nullopt);
  ASSERT_THAT(first, IsOk());
  // Equal times are ordered by id, descending.
  EXPECT_THAT(ids_of(*first), ElementsAre("d", "b"));
  EXPECT_EQ(first->unhandled, 3);
  EXPECT_EQ(first->recovered, "");
  ASSERT_TRUE(first->next);
  EXPECT_EQ(first->next->created, 300);
  EXPECT_EQ(first->next->id, "b");
  const auto& b = first->messages[1];
  EXPECT_EQ(b.source, "feed");
  EXPECT_EQ(b.record.Conversation, "张伟");
  EXPECT_EQ(b.record.Text, "要两箱 b");
  EXPECT_EQ(b.record.Created, 300);
  EXPECT_EQ(b.arrived, start_ms);
  EXPECT_TRUE(b.handled);
  EXPECT_EQ(b.handled_at, start_ms);

  auto second = store->list(inbox_state::all, 2, first->next);
  ASSERT_THAT(second, IsOk());
  EXPECT_THAT(ids_of(*second), ElementsAre("c", "a"));
  EXPECT_FALSE(second->next);

  EXPECT_THAT(list_ids(*store, inbox_state::unhandled), ElementsAre("d", "c", "a"));
  EXPECT_THAT(list_ids(*store, inbox_state::handled), ElementsAre("b"));
  // Per source and conversation, the newest time given, records seen again included.
  EXPECT_THAT(
      first->cursors,
      ElementsAre(
          AllOf(Field(&inbox_cursor::source, "feed"), Field(&inbox_cursor::conversation, "张伟"),
                Field(&inbox_cursor::newest, 300)),
          AllOf(Field(&inbox_cursor::source, "wechat"), Field(&inbox_cursor::conversation, "别人"),
                Field(&inbox_cursor::newest, 999)),
          AllOf(Field(&inbox_cursor::source, "wechat"), Field(&inbox_cursor::conversation, "张伟"),
                Field(&inbox_cursor::newest, 300))));
}

TEST_F(InboxStore, MarksAndUnmarksAndKnowsWhatItDoesNotHold) {
  auto store = open_store();
  ASSERT_THAT(store->add("feed", {record("a", 100), record("b", 200)}), IsOk());
  auto marked = store->mark("a", true);
  ASSERT_THAT(marked, IsOk());
  EXPECT_TRUE(marked->handled);
  EXPECT_EQ(marked->handled_at, start_ms);
  EXPECT_EQ(marked->unhandled, 1);

  // Marking again keeps the first time.
  now_ += 5000;
  auto twice = store->mark("a", true);
  ASSERT_THAT(twice, IsOk());
  EXPECT_EQ(twice->handled_at, start_ms);

  auto undone = store->mark("a", false);
  ASSERT_THAT(undone, IsOk());
  EXPECT_FALSE(undone->handled);
  EXPECT_EQ(undone->handled_at, 0);
  EXPECT_EQ(undone->unhandled, 2);

  EXPECT_THAT(store->mark("zzz", true), HasError(inbox_errc::message_not_found));
}

TEST_F(InboxStore, DropsOldHandledMessagesAndTheOldestHandledBeyondTheRowBound) {
  inbox_bounds bounds;
  bounds.max_rows = 4;
  bounds.handled_retention = std::chrono::milliseconds(30 * day_ms);
  auto store = open_store(bounds);
  ASSERT_THAT(store->add("feed", {record("h1", 10), record("h2", 20), record("u1", 30)}), IsOk());
  ASSERT_THAT(store->mark("h2", true), IsOk());
  now_ += day_ms;
  ASSERT_THAT(store->mark("h1", true), IsOk());

  // 29 days after h2 was handled both stay; a day later h2 goes, h1 (handled a day later) stays.
  now_ += 28 * day_ms;
  ASSERT_THAT(store->add("feed", {}), IsOk());
  EXPECT_THAT(list_ids(*store, inbox_state::all), ElementsAre("u1", "h2", "h1"));
  now_ += 2 * day_ms;
  ASSERT_THAT(store->add("feed", {}), IsOk());
  EXPECT_THAT(list_ids(*store, inbox_state::all), ElementsAre("u1", "h1"));

  // Beyond four rows the oldest handled message goes first; unhandled ones never go, even when
  // they alone pass the bound.
  ASSERT_THAT(store->mark("u1", true), IsOk());
  ASSERT_THAT(store->add("feed", {record("u2", 5), record("u3", 40), record("u4", 50)}), IsOk());
  EXPECT_THAT(list_ids(*store, inbox_state::all), ElementsAre("u4", "u3", "u1", "u2"));
  auto added = store->add("feed", {record("u5", 1), record("u6", 2)});
  ASSERT_THAT(added, IsOk());
  EXPECT_EQ(added->unhandled, 5);
  EXPECT_THAT(list_ids(*store, inbox_state::all), ElementsAre("u4", "u3", "u2", "u6", "u5"));
}

TEST_F(InboxStore, TakesThePageWatchListOverOnceAndKeepsEntriesOnce) {
  auto store = open_store();
  const std::vector<watch_entry> page_list{
      {"direct", "张伟"}, {"group", "一号群"}, {"direct", "张伟"}};
  // An empty page list is nothing to move over.
  auto empty = store->read_watch_list(std::vector<watch_entry>{});
  ASSERT_THAT(empty, IsOk());
  EXPECT_FALSE(empty->adopted);

  auto adopted = store->read_watch_list(page_list);
  ASSERT_THAT(adopted, IsOk());
  EXPECT_TRUE(adopted->adopted);
  EXPECT_THAT(adopted->entries,
              ElementsAre(Field(&watch_entry::Name, "张伟"), Field(&watch_entry::Name, "一号群")));
  auto later = store->read_watch_list(std::vector<watch_entry>{{"direct", "别人"}});
  ASSERT_THAT(later, IsOk());
  EXPECT_FALSE(later->adopted);
  EXPECT_EQ(later->entries.size(), 2u);

  // A double click adds once; removing an absent entry changes nothing; kinds differ.
  ASSERT_THAT(store->add_watch_entry({"direct", "三号客户"}), IsOk());
  auto twice = store->add_watch_entry({"direct", "三号客户"});
  ASSERT_THAT(twice, IsOk());
  EXPECT_EQ(twice->entries.size(), 3u);
  auto removed = store->remove_watch_entry({"group", "张伟"});
  ASSERT_THAT(removed, IsOk());
  EXPECT_EQ(removed->entries.size(), 3u);
  removed = store->remove_watch_entry({"direct", "张伟"});
  ASSERT_THAT(removed, IsOk());
  EXPECT_THAT(removed->entries, ElementsAre(Field(&watch_entry::Name, "一号群"),
                                            Field(&watch_entry::Name, "三号客户")));
}

TEST_F(InboxStore, RefusesTheHundredAndFirstWatchEntry) {
  auto store = open_store();
  for (int i = 0; i < 100; ++i) {
    ASSERT_THAT(store->add_watch_entry({"direct", "客户" + std::to_string(i)}), IsOk());
  }
  EXPECT_THAT(store->add_watch_entry({"direct", "one more"}),
              HasError(inbox_errc::too_many_watched));
  auto list = store->read_watch_list(std::nullopt);
  ASSERT_THAT(list, IsOk());
  EXPECT_EQ(list->entries.size(), 100u);
  // An entry already there is no 101st.
  EXPECT_THAT(store->add_watch_entry({"direct", "客户0"}), IsOk());
}

TEST_F(InboxStore, KeepsEverythingAcrossACloseAndAReopen) {
  {
    auto store = open_store();
    ASSERT_THAT(store->add("wechat", {record("a", 100), record("b", 200)}), IsOk());
    ASSERT_THAT(store->mark("a", true), IsOk());
    ASSERT_THAT(store->add_watch_entry({"group", "一号群"}), IsOk());
    store->close();
    // Opened again by the next call.
    EXPECT_THAT(list_ids(*store, inbox_state::unhandled), ElementsAre("b"));
  }
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / inbox_file_name));
  auto reopened = open_store();
  EXPECT_THAT(list_ids(*reopened, inbox_state::handled), ElementsAre("a"));
  auto list = reopened->read_watch_list(std::vector<watch_entry>{{"direct", "别人"}});
  ASSERT_THAT(list, IsOk());
  EXPECT_FALSE(list->adopted);
  EXPECT_THAT(list->entries, ElementsAre(Field(&watch_entry::Name, "一号群")));
}

TEST_F(InboxStore, SerialisesCallsFromManyThreads) {
  auto store = open_store();
  constexpr int threads = 4;
  constexpr int per_thread = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&store, t] {
      for (int i = 0; i < per_thread; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_THAT(store->add("feed", {record(id, i)}), IsOk());
        EXPECT_THAT(store->list(inbox_state::unhandled, 10, std::nullopt), IsOk());
      }
    });
  }
  for (auto& worker : workers) worker.join();
  auto page = store->list(inbox_state::all, 1, std::nullopt);
  ASSERT_THAT(page, IsOk());
  EXPECT_EQ(page->unhandled, threads * per_thread);
}

}  // namespace
}  // namespace clipboard_host::messages
