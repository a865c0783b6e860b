#include "clipboard-host/messages/inbox_schema.hpp"

namespace clipboard_host::messages {

// messages: one row per record id, the record's fields as the route answered them, its source
// ("wechat" or "feed"), when it arrived here and whether (when) it was handled.
// watch: the watch list in the order entries were added. cursors: per source and conversation,
// the newest "created" seen. facts: named flags (the watch list's one move-over).
const char* const inbox_schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY NOT NULL,
  source TEXT NOT NULL,
  account TEXT NOT NULL,
  conversation TEXT NOT NULL,
  sender TEXT NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  created INTEGER NOT NULL,
  arrived INTEGER NOT NULL,
  handled INTEGER NOT NULL DEFAULT 0,
  handled_at INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS messages_by_time ON messages (created, id);
CREATE INDEX IF NOT EXISTS messages_by_state ON messages (handled, created, id);
CREATE INDEX IF NOT EXISTS messages_by_handling ON messages (handled, handled_at);
CREATE TABLE IF NOT EXISTS watch (
  position INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (kind, name)
);
CREATE TABLE IF NOT EXISTS cursors (
  source TEXT NOT NULL,
  conversation TEXT NOT NULL,
  newest INTEGER NOT NULL,
  PRIMARY KEY (source, conversation)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS facts (
  name TEXT PRIMARY KEY NOT NULL,
  value INTEGER NOT NULL
) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

}  // namespace clipboard_host::messages
