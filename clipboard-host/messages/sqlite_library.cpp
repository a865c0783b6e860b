#include "clipboard-host/messages/sqlite_library.hpp"

#include "clipboard-host/messages/inbox_errc.hpp"

#include <utility>

namespace clipboard_host::messages {
namespace {

bool bind_all(const platform::shared_library& library, sqlite_library& sqlite) {
  return library.bind("sqlite3_open_v2", sqlite.open_v2) &&
         library.bind("sqlite3_close_v2", sqlite.close_v2) &&
         library.bind("sqlite3_busy_timeout", sqlite.busy_timeout) &&
         library.bind("sqlite3_exec", sqlite.exec) &&
         library.bind("sqlite3_prepare_v2", sqlite.prepare_v2) &&
         library.bind("sqlite3_finalize", sqlite.finalize) &&
         library.bind("sqlite3_reset", sqlite.reset) && library.bind("sqlite3_step", sqlite.step) &&
         library.bind("sqlite3_bind_int64", sqlite.bind_int64) &&
         library.bind("sqlite3_bind_text", sqlite.bind_text) &&
         library.bind("sqlite3_column_int64", sqlite.column_int64) &&
         library.bind("sqlite3_column_text", sqlite.column_text) &&
         library.bind("sqlite3_column_bytes", sqlite.column_bytes) &&
         library.bind("sqlite3_changes", sqlite.changes) &&
         library.bind("sqlite3_extended_errcode", sqlite.extended_errcode);
}

struct loaded {
  loaded() : library(open_sqlite_shared_library()) {
    ready = library && bind_all(*library, functions);
  }
  std::optional<platform::shared_library> library;
  sqlite_library functions;
  bool ready = false;
};

}  // namespace

result<const sqlite_library*> load_sqlite() {
  // Never unloaded: a connection closed late at exit would otherwise call into freed code.
  static const loaded library;
  if (!library.ready) return inbox_errc::library_unavailable;
  return &library.functions;
}

}  // namespace clipboard_host::messages
