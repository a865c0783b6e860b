// The inbox: every message record the page received from either message route, whether it was
// handled, the watch list and how far each source's conversations have been read, kept in one
// SQLite database in the data folder. The one owner of that file: one connection, opened on
// first use, every call serialised by one mutex and every change in a transaction. Calls wait
// on the disk and for the database's lock: run them off the I/O threads.
//
// Faults are values: a database that cannot be written or stays locked by another program past
// the busy timeout fails the call; a damaged one is moved aside (renamed with a time stamp, its
// -wal and -shm beside it) and a fresh one started, and recovered() names where it went.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/messages/inbox_bounds.hpp"
#include "clipboard-host/messages/inbox_changes.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::messages {

inline constexpr std::string_view inbox_file_name = "inbox.sqlite3";
inline constexpr std::chrono::milliseconds inbox_busy_timeout{3000};

// A message record exactly as the message routes answer it.
struct inbox_record {
  std::string Account;
  std::string Conversation;
  std::string Sender;
  std::string ID;
  std::string Kind;
  std::string Text;
  // Unix milliseconds.
  std::int64_t Created = 0;
};

struct inbox_message {
  std::string source;
  inbox_record record;
  std::int64_t arrived = 0;
  bool handled = false;
  // 0 while unhandled.
  std::int64_t handled_at = 0;
};

// A place in the list's order (created descending, then id descending).
struct inbox_position {
  std::int64_t created = 0;
  std::string id;
};

enum class inbox_state { unhandled, handled, all };

// The newest "created" seen for one conversation of one source.
struct inbox_cursor {
  std::string source;
  std::string conversation;
  std::int64_t newest = 0;
};

struct inbox_page {
  std::vector<inbox_message> messages;
  // Where the next page starts; nothing after the last one.
  std::optional<inbox_position> next;
  std::int64_t unhandled = 0;
  std::vector<inbox_cursor> cursors;
  std::string recovered;
};

struct inbox_added {
  std::int64_t added = 0;
  std::int64_t unhandled = 0;
};

struct inbox_marked {
  std::string id;
  bool handled = false;
  std::int64_t handled_at = 0;
  std::int64_t unhandled = 0;
};

struct watch_entry {
  std::string Kind;
  std::string Name;
};

struct watch_list {
  // Oldest first.
  std::vector<watch_entry> entries;
  // True when this call took the page's list over.
  bool adopted = false;
};

struct inbox_store_options {
  // The folder that holds the database (the program's data folder, mode 0700).
  std::filesystem::path folder;
  inbox_bounds bounds;
  // Unix milliseconds now; the system clock unless a test sets it.
  std::function<std::int64_t()> now;
  std::chrono::milliseconds busy_timeout = inbox_busy_timeout;
};

class inbox_connection;

class inbox_store {
 public:
  explicit inbox_store(inbox_store_options options);
  // The store in `folder` with the usual bounds, clock and busy timeout.
  explicit inbox_store(std::filesystem::path folder);
  // Closes the connection.
  ~inbox_store();
  inbox_store(const inbox_store&) = delete;
  inbox_store& operator=(const inbox_store&) = delete;

  // Stores each record whose id is new (a known id leaves its row as it is), moves each
  // (source, conversation) cursor up to the newest "created" given, and drops what the bounds
  // allow. Errors: the store's.
  result<inbox_added> add(std::string_view source, const std::vector<inbox_record>& records);

  // Up to `limit` messages of `state`, newest first, strictly after `before` in that order.
  result<inbox_page> list(inbox_state state, std::size_t limit,
                          const std::optional<inbox_position>& before);

  // Marks the message handled (now) or not. Errors: inbox_errc::message_not_found, the store's.
  result<inbox_marked> mark(std::string_view id, bool handled);

  // The watch list. When the store has never held one and `page_list` is given, it is taken
  // over first, once (duplicates kept once).
  result<watch_list> read_watch_list(const std::optional<std::vector<watch_entry>>& page_list);
  // Adds the entry at the end unless it is there. Errors: inbox_errc::too_many_watched.
  result<watch_list> add_watch_entry(const watch_entry& entry);
  // Removes the entry if it is there.
  result<watch_list> remove_watch_entry(const watch_entry& entry);

  // Closes the connection; the next call opens it again.
  void close();

  // The file name a damaged database was moved to in this process's life, or empty.
  std::string recovered() const;

  // Told each committed change (messages added or marked, the watch list changed), after its
  // commit and outside the store's lock.
  const std::shared_ptr<inbox_changes>& changes() const { return changes_; }

  // Errors of every call: inbox_errc::library_unavailable, store_unwritable, store_locked,
  // store_damaged.
 private:
  // Runs `work` on an open connection under the mutex. A damaged database found on the way is
  // moved aside and `work` runs once more on a fresh one.
  template <class Work>
  auto with_connection(Work&& work) -> decltype(work(std::declval<inbox_connection&>()));
  result<void> open_locked();
  result<void> recover_locked();

  inbox_store_options options_;
  mutable std::mutex mutex_;
  std::unique_ptr<inbox_connection> connection_;
  std::string recovered_;
  const std::shared_ptr<inbox_changes> changes_ = std::make_shared<inbox_changes>();
};

}  // namespace clipboard_host::messages
