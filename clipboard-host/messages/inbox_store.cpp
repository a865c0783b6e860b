/*
 * Keeps messages, the watch list and per-conversation cursors in one SQLite file. The public calls
 * that touch data hand a lambda to with_connection, which holds the mutex, opens the file on first
 * use, sets a damaged one aside and runs the lambda. Inside, changes are made in a write
 * transaction that rolls back on an early return, so a call takes effect whole or not at all.
 * Listeners are told through changes_ after the commit, once the mutex is free again.
 */
#include "clipboard-host/messages/inbox_store.hpp"

#include "clipboard-host/core/utf8_path.hpp"
#include "clipboard-host/messages/inbox_errc.hpp"
#include "clipboard-host/messages/inbox_schema.hpp"
#include "clipboard-host/messages/sqlite_library.hpp"

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace clipboard_host::messages {
namespace {

namespace fs = std::filesystem;

// What a failed SQLite call means for the page: another program's lock, a damaged file, or a
// file that cannot be used at all (read-only, missing folder, full disk, I/O failure).
error_code inbox_error_of(int code) {
  // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xff is 5, SQLITE_BUSY.
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return inbox_errc::store_locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return inbox_errc::store_damaged;
    default:
      // Everything else lands here too, and with_connection answers this error by dropping the
      // connection.
      return inbox_errc::store_unwritable;
  }
}

// Milliseconds since the Unix epoch from the wall clock, which may jump when the system time is
// set; used when the options bring no clock.
std::int64_t system_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// "20270104T023000Z" for the instant, in UTC.
std::string file_time_stamp(std::int64_t unix_ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds(unix_ms)};
  // Floor, not truncation, keeps the time of day non-negative before 1970: -1 ms falls on
  // 1969-12-31 at 23:59:59.
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(at - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// The text is spliced into the SQL of list, so it must stay a fixed literal. For all states it is
// "1", a condition that holds for each row, so that the paging condition can still be joined on
// with AND.
std::string_view state_clause(inbox_state state) {
  switch (state) {
    case inbox_state::unhandled:
      return "handled = 0";
    case inbox_state::handled:
      return "handled = 1";
    case inbox_state::all:
      break;
  }
  return "1";
}

// One prepared statement, finalised on every path.
class statement {
 public:
  // Takes over the handle but only refers to the library, which must outlive the statement.
  statement(const sqlite_library& sqlite, sqlite3_stmt* handle)
      : sqlite_(sqlite), handle_(handle) {}
  // A copy would finalise the same handle twice.
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  ~statement() { sqlite_.finalize(handle_); }

  // Parameter indexes start at 1, matching ?1 in the SQL. Returning the statement lets binds be
  // chained.
  statement& bind(int index, std::int64_t value) {
    sqlite_.bind_int64(handle_, index, value);
    return *this;
  }
  statement& bind(int index, std::string_view text) {
    // The text is copied: the statement may outlive the caller's buffer between steps.
    sqlite_.bind_text(handle_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // True when a row is ready, false when the statement is done; then it is reset, ready to be
  // bound and run again.
  result<bool> step() {
    const int code = sqlite_.step(handle_);
    if (code == SQLITE_ROW) return true;
    // SQLite refuses new bindings on a statement that is midway through a run, so loops that bind
    // and run again depend on this reset. It keeps the old bindings; a caller must bind anew what
    // should differ.
    sqlite_.reset(handle_);
    if (code == SQLITE_DONE) return false;
    // The tag states that the value is the error and not the bool.
    return result<bool>(boost::system::in_place_error, inbox_error_of(code));
  }
  // Columns count from 0 and may be read only after step() gave true, before the next step.
  std::int64_t integer(int column) const { return sqlite_.column_int64(handle_, column); }
  std::string text(int column) const {
    // The text is asked for before its size, since fetching it may convert the value and so change
    // the byte count.
    const auto* bytes = sqlite_.column_text(handle_, column);
    const int size = sqlite_.column_bytes(handle_, column);
    if (bytes == nullptr) return {};
    // Built from the size, not up to a terminator, so a NUL inside a message's text does not cut
    // it short.
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  }

 private:
  const sqlite_library& sqlite_;
  sqlite3_stmt* handle_;
};

}  // namespace

// The one connection, closed on every path.
class inbox_connection {
 public:
  inbox_connection(const sqlite_library& sqlite, sqlite3* db) : sqlite_(sqlite), db_(db) {}
  inbox_connection(const inbox_connection&) = delete;
  inbox_connection& operator=(const inbox_connection&) = delete;
  // close_v2 lets a connection with statements still open linger until the last one is finalised,
  // where plain close would refuse.
  ~inbox_connection() { sqlite_.close_v2(db_); }

  result<void> exec(const char* sql) {
    // Runs all statements in the text, which the schema script needs; with no callback, rows they
    // return are discarded.
    const int code = sqlite_.exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return inbox_error_of(code);
    return {};
  }

  // The length is passed along because a string_view need not end in NUL. The statement comes in a
  // unique_ptr since it can be neither copied nor moved.
  result<std::unique_ptr<statement>> prepare(std::string_view sql) {
    sqlite3_stmt* handle = nullptr;
    const int code =
        sqlite_.prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (code != SQLITE_OK) {
      // SQLite leaves the handle null on failure, and finalising null does nothing.
      sqlite_.finalize(handle);
      return inbox_error_of(code);
    }
    return std::make_unique<statement>(sqlite_, handle);
  }

  // Steps a statement that returns no rows to its end.
  static result<void> run(statement& s) {
    for (;;) {
      auto row = s.step();
      if (!row) return row.error();
      if (!*row) return {};
    }
  }

  // The first column of the first row, or `otherwise` when there is none.
  result<std::int64_t> single_integer(std::string_view sql, std::int64_t otherwise = 0) {
    auto s = prepare(sql);
    if (!s) return s.error();
    auto row = (*s)->step();
    if (!row) return row.error();
    // The value is copied out before the statement is finalised at return. An absent row is not an
    // error, which watch_list_held uses to read a missing flag as 0.
    return *row ? (*s)->integer(0) : otherwise;
  }
  result<std::string> single_text(std::string_view sql) {
    auto s = prepare(sql);
    if (!s) return s.error();
    auto row = (*s)->step();
    if (!row) return row.error();
    return *row ? (*s)->text(0) : std::string();
  }

  // Counts the rows of the latest INSERT, UPDATE or DELETE, 0 for an insert that was ignored; read
  // it before the next write replaces it.
  std::int64_t changes() const { return sqlite_.changes(db_); }

 private:
  const sqlite_library& sqlite_;
  sqlite3* db_;
};

namespace {

// A transaction that rolls back unless committed. A write transaction takes the write lock at
// once (BEGIN IMMEDIATE), so that a database busy past the timeout fails before any change.
class transaction {
 public:
  static result<transaction> begin(inbox_connection& db, bool write) {
    // A plain BEGIN takes no lock yet; in WAL mode its snapshot is fixed by the first read.
    if (auto begun = db.exec(write ? "BEGIN IMMEDIATE" : "BEGIN"); !begun) return begun.error();
    return transaction(db);
  }
  // The source is left empty, so that one transaction is not rolled back by two destructors.
  transaction(transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  transaction& operator=(transaction&&) = delete;
  transaction(const transaction&) = delete;
  transaction& operator=(const transaction&) = delete;
  ~transaction() {
    // The result is dropped: after some errors SQLite has already rolled back by itself, and this
    // then merely fails without effect.
    if (db_ != nullptr) (void)db_->exec("ROLLBACK");
  }
  result<void> commit() {
    // To be called on a transaction still open: success clears db_, which both disarms the
    // destructor and rules out a second commit.
    auto done = db_->exec("COMMIT");
    // A failed COMMIT leaves the transaction open: the destructor rolls it back.
    if (done) db_ = nullptr;
    return done;
  }

 private:
  explicit transaction(inbox_connection& db) : db_(&db) {}
  inbox_connection* db_;
};

// Called inside the caller's transaction, so that the number agrees with the rows that call reads
// or changes.
result<std::int64_t> count_unhandled(inbox_connection& db) {
  return db.single_integer("SELECT count(*) FROM messages WHERE handled = 0");
}

result<std::vector<inbox_cursor>> read_cursors(inbox_connection& db) {
  auto s =
      db.prepare("SELECT source, conversation, newest FROM cursors ORDER BY source, conversation");
  if (!s) return s.error();
  std::vector<inbox_cursor> cursors;
  for (;;) {
    auto row = (*s)->step();
    // An error midway discards the cursors read so far; a partial list is not returned as if
    // complete.
    if (!row) return row.error();
    if (!*row) return cursors;
    cursors.push_back({(*s)->text(0), (*s)->text(1), (*s)->integer(2)});
  }
}

result<std::vector<watch_entry>> read_watch_entries(inbox_connection& db) {
  // AUTOINCREMENT positions grow with each insertion, so this is the order of adding.
  auto s = db.prepare("SELECT kind, name FROM watch ORDER BY position");
  if (!s) return s.error();
  std::vector<watch_entry> entries;
  for (;;) {
    auto row = (*s)->step();
    if (!row) return row.error();
    if (!*row) return entries;
    entries.push_back({(*s)->text(0), (*s)->text(1)});
  }
}

// From now on the store holds the watch list: the page's own list is never taken over again.
result<void> note_watch_list_held(inbox_connection& db) {
  // OR IGNORE makes repeated calls harmless. Callers run it in the transaction of their own
  // change, so the flag and the change are stored together.
  return db.exec("INSERT OR IGNORE INTO facts (name, value) VALUES ('watch_list_held', 1)");
}

result<bool> watch_list_held(inbox_connection& db) {
  auto held = db.single_integer("SELECT value FROM facts WHERE name = 'watch_list_held'");
  if (!held) return result<bool>(boost::system::in_place_error, held.error());
  return *held != 0;
}

// Handled messages past their retention, then, while more rows than the bound remain, the
// oldest handled ones. Unhandled messages are never dropped.
result<void> drop_beyond_bounds(inbox_connection& db, const inbox_bounds& bounds,
                                std::int64_t now) {
  // The limit itself survives: with now at 5000 and a retention count of 1000, handled_at 3999
  // goes and 4000 stays.
  auto expired = db.prepare("DELETE FROM messages WHERE handled = 1 AND handled_at < ?1");
  if (!expired) return expired.error();
  (*expired)->bind(1, now - bounds.handled_retention.count());
  if (auto done = inbox_connection::run(**expired); !done) return done;

  // Counted after the expired rows are gone, so that the second pass removes no more than is still
  // needed.
  auto rows = db.single_integer("SELECT count(*) FROM messages");
  if (!rows) return rows.error();
  const auto bound = static_cast<std::int64_t>(bounds.max_rows);
  if (*rows <= bound) return {};
  // With a bound of 100 and 103 rows, the three handled rows with the smallest created, then id,
  // go. If a single one is handled, 102 rows remain: the bound yields to unhandled messages.
  auto oldest = db.prepare(
      "DELETE FROM messages WHERE id IN (SELECT id FROM messages WHERE handled = 1 "
      "ORDER BY created, id LIMIT ?1)");
  if (!oldest) return oldest.error();
  (*oldest)->bind(1, *rows - bound);
  return inbox_connection::run(**oldest);
}

}  // namespace

inbox_store::inbox_store(inbox_store_options options) : options_(std::move(options)) {
  // From here on options_.now can be called without a check.
  if (!options_.now) options_.now = system_now;
}

// Delegates with empty options so that the default clock is set, then fills in the folder. No file
// is touched until the first call needs the connection.
inbox_store::inbox_store(std::filesystem::path folder) : inbox_store(inbox_store_options{}) {
  options_.folder = std::move(folder);
}

inbox_store::~inbox_store() = default;

void inbox_store::close() {
  // Waits for a call in progress. A later call finds no connection and opens the file again.
  const std::lock_guard lock(mutex_);
  connection_.reset();
}

std::string inbox_store::recovered() const {
  // recovered_ is rewritten during a recovery, so the copy is taken under the lock.
  const std::lock_guard lock(mutex_);
  return recovered_;
}

// The caller holds mutex_ and has no connection open. connection_ is set at the very end, so a
// failure at any step closes the half-prepared database and leaves the next call to start over.
result<void> inbox_store::open_locked() {
  auto sqlite = load_sqlite();
  if (!sqlite) return sqlite.error();
  const fs::path file = options_.folder / inbox_file_name;
  // SQLite takes file names in UTF-8 on each platform, so a path that cannot be written that way
  // cannot be opened.
  const auto name = core::utf8_from_path(file);
  if (!name) return inbox_errc::store_unwritable;

  sqlite3* handle = nullptr;
  const int opened = (*sqlite)->open_v2(name->c_str(), &handle,
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The handle is the connection's even when opening failed: closed on every path.
  auto db = std::make_unique<inbox_connection>(**sqlite, handle);
  if (opened != SQLITE_OK) return inbox_error_of(opened);
  // Owner only, before the first write creates the -wal and -shm files, which take the
  // database file's mode. The folder is the owner's alone already.
  std::error_code ignored;
  // A failure here does not stop the opening; the file then keeps the mode it has.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                  ignored);
  (*sqlite)->busy_timeout(handle, static_cast<int>(options_.busy_timeout.count()));

  auto mode = db->single_text("PRAGMA journal_mode = WAL");
  if (!mode) return mode.error();
  if (*mode != "wal") return inbox_errc::store_unwritable;
  // Each commit is on the disk before the page is told it was stored.
  if (auto synced = db->exec("PRAGMA synchronous = FULL"); !synced) return synced;
  // A page cache of 512 KiB instead of the default 2 MiB: the program's memory stays small, and
  // the pages the list reads (the newest, through the indexes) stay in it.
  if (auto cache = db->exec("PRAGMA cache_size = -512"); !cache) return cache;
  // Damage that reading alone would show only later, in a page the first calls never touch.
  auto check = db->single_text("PRAGMA quick_check(1)");
  // Damage can show as a failed call or as a report other than "ok"; both paths can give
  // store_damaged, on which with_connection starts the recovery.
  if (!check) return check.error();
  if (*check != "ok") return inbox_errc::store_damaged;

  auto version = db->single_integer("PRAGMA user_version");
  if (!version) return version.error();
  // A new file has user_version 0 and gets the schema. The script sets the version itself inside
  // this transaction, so tables and version appear together. If two programs both read 0, the
  // second run finds the tables there and its IF NOT EXISTS clauses leave them alone.
  if (*version < inbox_schema_version) {
    auto write = transaction::begin(*db, true);
    if (!write) return write.error();
    if (auto made = db->exec(inbox_schema_sql); !made) return made;
    if (auto done = write->commit(); !done) return done;
  }
  connection_ = std::move(db);
  return {};
}

// Moves the damaged database aside and starts an empty one; the caller holds mutex_. The
// connection goes first, because Windows refuses to rename an open file and elsewhere SQLite would
// go on using the renamed one.
result<void> inbox_store::recover_locked() {
  connection_.reset();
  const fs::path file = options_.folder / inbox_file_name;
  std::string aside = std::string(inbox_file_name) + ".damaged-" + file_time_stamp(options_.now());
  std::error_code ec;
  // Two recoveries within one second keep both files.
  for (int n = 2; fs::exists(options_.folder / aside, ec); ++n) {
    aside = std::string(inbox_file_name) + ".damaged-" + file_time_stamp(options_.now()) + "-" +
            std::to_string(n);
  }
  // SQLite finds the -wal and -shm files by the database's name. Moved under the same new name
  // they still belong to the old file, which may need them to be read, and cannot be taken for the
  // new database's own.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path from = file;
    from += suffix;
    if (!fs::exists(from, ec)) continue;
    fs::path to = options_.folder / aside;
    to += suffix;
    fs::rename(from, to, ec);
    // The connection is closed by now, so the next call tries to open, and if need be recover,
    // again.
    if (ec) return inbox_errc::store_damaged;
  }
  // Noted before reopening, so that the name of the file set aside is kept even if the new one
  // cannot be opened yet.
  recovered_ = aside;
  auto reopened = open_locked();
  if (!reopened && reopened.error() == inbox_errc::store_damaged) return inbox_errc::store_damaged;
  return reopened;
}

// Runs work with an open connection, one call at a time under mutex_. After a recovery work runs a
// second time, so it must build its outcome afresh and leave no trace outside the database; that
// is why the callers announce changes after this returns and not within the lambda.
template <class Work>
auto inbox_store::with_connection(Work&& work)
    -> decltype(work(std::declval<inbox_connection&>())) {
  const std::lock_guard lock(mutex_);
  if (!connection_) {
    auto opened = open_locked();
    // Damage found while opening is recovered here, before work has run at all.
    if (!opened && opened.error() == inbox_errc::store_damaged) opened = recover_locked();
    if (!opened) return opened.error();
  }
  auto outcome = work(*connection_);
  if (outcome) return outcome;
  // work has returned, so its statements and transaction are gone before recover_locked closes the
  // connection under them.
  if (outcome.error() == inbox_errc::store_damaged) {
    if (auto recovered = recover_locked(); !recovered) return recovered.error();
    // The second run sees an empty database: a mark, for example, now ends in message_not_found.
    // Its outcome is final, with no further recovery in this call.
    return work(*connection_);
  }
  // A file that stopped being writable, or vanished: the next call opens it anew. A lock held
  // by another program passes, and the connection stays.
  if (outcome.error() == inbox_errc::store_unwritable) connection_.reset();
  return outcome;
}

result<inbox_added> inbox_store::add(std::string_view source,
                                     const std::vector<inbox_record>& records) {
  auto committed = with_connection([&](inbox_connection& db) -> result<inbox_added> {
    // One instant for the whole batch: it is the arrival time of each new row and the base for the
    // retention limit.
    const std::int64_t now = options_.now();
    auto write = transaction::begin(db, true);
    if (!write) return write.error();
    // An id already stored keeps its old row untouched, so a message read again does not lose its
    // handled mark.
    auto insert = db.prepare(
        "INSERT OR IGNORE INTO messages (id, source, account, conversation, sender, kind, text, "
        "created, arrived) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!insert) return insert.error();
    // The cursor moves forward only: with newest at 200, a record of 150 leaves 200 and one of 250
    // makes it 250. It is run for known records as well.
    auto cursor = db.prepare(
        "INSERT INTO cursors (source, conversation, newest) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (source, conversation) DO UPDATE SET newest = max(newest, excluded.newest)");
    if (!cursor) return cursor.error();
    inbox_added outcome;
    for (const auto& record : records) {
      auto& s = **insert;
      s.bind(1, record.ID).bind(2, source).bind(3, record.Account).bind(4, record.Conversation);
      s.bind(5, record.Sender).bind(6, record.Kind).bind(7, record.Text).bind(8, record.Created);
      s.bind(9, now);
      if (auto done = inbox_connection::run(s); !done) return done.error();
      // Read before the cursor statement runs, which would replace the count. Three records of
      // which one is already stored give 1, 1 and 0, so added is 2.
      outcome.added += db.changes();
      auto& c = **cursor;
      c.bind(1, source).bind(2, record.Conversation).bind(3, record.Created);
      if (auto done = inbox_connection::run(c); !done) return done.error();
    }
    // Runs after the inserts so that the bound takes in the new rows. Those are unhandled and so
    // cannot be dropped here themselves.
    if (auto dropped = drop_beyond_bounds(db, options_.bounds, now); !dropped) {
      return dropped.error();
    }
    auto unhandled = count_unhandled(db);
    if (!unhandled) return unhandled.error();
    outcome.unhandled = *unhandled;
    if (auto done = write->commit(); !done) return done.error();
    return outcome;
  });
  // A batch of nothing but known ids is not announced.
  if (committed && committed->added > 0) changes_->changed(inbox_change::messages);
  return committed;
}

result<inbox_page> inbox_store::list(inbox_state state, std::size_t limit,
                                     const std::optional<inbox_position>& before) {
  return with_connection([&](inbox_connection& db) -> result<inbox_page> {
    // One transaction gives the page, the unhandled count and the cursors the same snapshot, even
    // if another program commits in between.
    auto read = transaction::begin(db, false);
    if (!read) return read.error();
    // The column order is tied to the indexes 0 to 10 read below; change both together.
    std::string sql =
        "SELECT source, account, conversation, sender, id, kind, text, created, arrived, "
        "handled, handled_at FROM messages WHERE ";
    sql += state_clause(state);
    // Pairs compare by created first, then id: before (100, "b") come (100, "a") and (99, "z"),
    // but not (100, "c"). Unlike an offset, this neither repeats nor skips rows when newer
    // messages arrive between pages.
    if (before) sql += " AND (created, id) < (?2, ?3)";
    // The id breaks ties between equal times, which makes the order total; paging by position
    // relies on that.
    sql += " ORDER BY created DESC, id DESC LIMIT ?1";
    auto s = db.prepare(sql);
    if (!s) return s.error();
    // One more than asked tells whether a next page exists.
    (*s)->bind(1, static_cast<std::int64_t>(limit) + 1);
    if (before) (*s)->bind(2, before->created).bind(3, before->id);
    inbox_page page;
    for (;;) {
      auto row = (*s)->step();
      if (!row) return row.error();
      if (!*row) break;
      // With a limit of 2 and three rows, the third finds the page full, so next becomes the
      // second row's position. With exactly two rows there is no third and next stays empty. The
      // limit must be at least 1, or back() would meet an empty page; decode_inbox_list_request
      // lets nothing lower through.
      if (page.messages.size() == limit) {
        const auto& last = page.messages.back().record;
        page.next = inbox_position{last.Created, last.ID};
        break;
      }
      const statement& r = **s;
      inbox_message m;
      m.source = r.text(0);
      // Filled by position, so the selected columns must follow the order of the record's members.
      m.record = {r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6), r.integer(7)};
      m.arrived = r.integer(8);
      m.handled = r.integer(9) != 0;
      m.handled_at = r.integer(10);
      page.messages.push_back(std::move(m));
    }
    auto unhandled = count_unhandled(db);
    if (!unhandled) return unhandled.error();
    page.unhandled = *unhandled;
    auto cursors = read_cursors(db);
    if (!cursors) return cursors.error();
    page.cursors = std::move(*cursors);
    // Read directly, as with_connection already holds mutex_.
    page.recovered = recovered_;
    if (auto done = read->commit(); !done) return done.error();
    return page;
  });
}

result<inbox_marked> inbox_store::mark(std::string_view id, bool handled) {
  auto committed = with_connection([&](inbox_connection& db) -> result<inbox_marked> {
    auto write = transaction::begin(db, true);
    if (!write) return write.error();
    // Read under the write lock, so that no other writer can change the row between this look and
    // the update.
    auto current = db.prepare("SELECT handled, handled_at FROM messages WHERE id = ?1");
    if (!current) return current.error();
    (*current)->bind(1, id);
    auto row = (*current)->step();
    if (!row) return row.error();
    // The early return rolls back, and no change is announced.
    if (!*row) return inbox_errc::message_not_found;
    // handled_at stays 0 when the mark is taken off, so marking the message again later records a
    // new time.
    inbox_marked outcome{std::string(id), handled, 0, 0};
    // Marking a handled message again keeps the time it was first handled.
    if (handled) {
      outcome.handled_at = (*current)->integer(0) != 0 ? (*current)->integer(1) : options_.now();
    }
    auto update = db.prepare("UPDATE messages SET handled = ?2, handled_at = ?3 WHERE id = ?1");
    if (!update) return update.error();
    (*update)->bind(1, id).bind(2, std::int64_t{handled}).bind(3, outcome.handled_at);
    if (auto done = inbox_connection::run(**update); !done) return done.error();
    auto unhandled = count_unhandled(db);
    if (!unhandled) return unhandled.error();
    outcome.unhandled = *unhandled;
    if (auto done = write->commit(); !done) return done.error();
    return outcome;
  });
  // Announced even when the message already had that state.
  if (committed) changes_->changed(inbox_change::messages);
  return committed;
}

result<watch_list> inbox_store::read_watch_list(
    const std::optional<std::vector<watch_entry>>& page_list) {
  auto committed = with_connection([&](inbox_connection& db) -> result<watch_list> {
    watch_list list;
    // Taken over only when there is something to take: an empty page list moves nothing.
    if (page_list && !page_list->empty()) {
      // A first look without the write lock, so that once the list is held, ordinary reads do not
      // wait for other writers.
      auto held = watch_list_held(db);
      if (!held) return held.error();
      if (!*held) {
        auto write = transaction::begin(db, true);
        if (!write) return write.error();
        // Checked again under the write lock: another window may have moved its list first.
        auto still_free = watch_list_held(db);
        if (!still_free) return still_free.error();
        if (!*still_free) {
          // Entries go in one by one in the page's order, which becomes their order by position; a
          // duplicate within the list is skipped.
          auto insert = db.prepare("INSERT OR IGNORE INTO watch (kind, name) VALUES (?1, ?2)");
          if (!insert) return insert.error();
          for (const auto& entry : *page_list) {
            (*insert)->bind(1, entry.Kind).bind(2, entry.Name);
            if (auto done = inbox_connection::run(**insert); !done) return done.error();
          }
          // Stored in the same transaction as the entries: if the commit fails, neither remains
          // and a later call can take the list over.
          if (auto noted = note_watch_list_held(db); !noted) return noted.error();
          list.adopted = true;
        }
        if (auto done = write->commit(); !done) return done.error();
      }
    }
    // Read after any move, so the answer holds the store's own list, also when another window's
    // list was there first.
    auto entries = read_watch_entries(db);
    if (!entries) return entries.error();
    list.entries = std::move(*entries);
    return list;
  });
  // Plain reads stay silent; otherwise each window that reads the list on an event would cause the
  // next event.
  if (committed && committed->adopted) changes_->changed(inbox_change::watch);
  return committed;
}

result<watch_list> inbox_store::add_watch_entry(const watch_entry& entry) {
  auto committed = with_connection([&](inbox_connection& db) -> result<watch_list> {
    auto write = transaction::begin(db, true);
    if (!write) return write.error();
    // An entry already in the list keeps its place.
    auto insert = db.prepare("INSERT OR IGNORE INTO watch (kind, name) VALUES (?1, ?2)");
    if (!insert) return insert.error();
    (*insert)->bind(1, entry.Kind).bind(2, entry.Name);
    if (auto done = inbox_connection::run(**insert); !done) return done.error();
    // The bound is checked only when a row was really added, so repeating an entry of a full list
    // succeeds. A 101st entry is counted after its insert, and the early return rolls it back.
    if (db.changes() > 0) {
      auto count = db.single_integer("SELECT count(*) FROM watch");
      if (!count) return count.error();
      if (*count > static_cast<std::int64_t>(max_watch_entries)) {
        return inbox_errc::too_many_watched;
      }
    }
    if (auto noted = note_watch_list_held(db); !noted) return noted.error();
    // Read before the commit, under the write lock, so the answer is exactly the list this call
    // stores.
    auto entries = read_watch_entries(db);
    if (!entries) return entries.error();
    if (auto done = write->commit(); !done) return done.error();
    return watch_list{std::move(*entries), false};
  });
  if (committed) changes_->changed(inbox_change::watch);
  return committed;
}

result<watch_list> inbox_store::remove_watch_entry(const watch_entry& entry) {
  auto committed = with_connection([&](inbox_connection& db) -> result<watch_list> {
    auto write = transaction::begin(db, true);
    if (!write) return write.error();
    // Both kind and name must match exactly. An entry that is not there is no error: the call
    // answers with the unchanged list.
    auto remove = db.prepare("DELETE FROM watch WHERE kind = ?1 AND name = ?2");
    if (!remove) return remove.error();
    (*remove)->bind(1, entry.Kind).bind(2, entry.Name);
    if (auto done = inbox_connection::run(**remove); !done) return done.error();
    // Needed even when the list is now empty: without the flag, the next read_watch_list with a
    // page list would bring the removed entries back.
    if (auto noted = note_watch_list_held(db); !noted) return noted.error();
    auto entries = read_watch_entries(db);
    if (!entries) return entries.error();
    if (auto done = write->commit(); !done) return done.error();
    return watch_list{std::move(*entries), false};
  });
  // Sent after each successful removal, whether or not a row was deleted.
  if (committed) changes_->changed(inbox_change::watch);
  return committed;
}

}  // namespace clipboard_host::messages
