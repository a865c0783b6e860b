// SQLite's C API, loaded at run time on the inbox's first use: the program starts and idles
// without it. Linux: Debian's libsqlite3; Windows: e_sqlite3.dll beside the executable.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/shared_library.hpp"

#include <sqlite3.h>

#include <optional>

namespace clipboard_host::messages {

// The sqlite3_* functions the inbox calls, bound from the loaded library.
struct sqlite_library {
  decltype(&::sqlite3_open_v2) open_v2 = nullptr;
  decltype(&::sqlite3_close_v2) close_v2 = nullptr;
  decltype(&::sqlite3_busy_timeout) busy_timeout = nullptr;
  decltype(&::sqlite3_exec) exec = nullptr;
  decltype(&::sqlite3_prepare_v2) prepare_v2 = nullptr;
  decltype(&::sqlite3_finalize) finalize = nullptr;
  decltype(&::sqlite3_reset) reset = nullptr;
  decltype(&::sqlite3_step) step = nullptr;
  decltype(&::sqlite3_bind_int64) bind_int64 = nullptr;
  decltype(&::sqlite3_bind_text) bind_text = nullptr;
  decltype(&::sqlite3_column_int64) column_int64 = nullptr;
  decltype(&::sqlite3_column_text) column_text = nullptr;
  decltype(&::sqlite3_column_bytes) column_bytes = nullptr;
  decltype(&::sqlite3_changes) changes = nullptr;
  decltype(&::sqlite3_extended_errcode) extended_errcode = nullptr;
};

// Loads the library once per process and keeps it until exit; later calls return the first
// outcome. Errors: inbox_errc::library_unavailable when it or one of its functions is missing.
result<const sqlite_library*> load_sqlite();

// The system's half: the library found where this system keeps it (Linux: "libsqlite3.so.0"
// by the loader's search; Windows: SQLite's DLL in the executable's folder, by its full path
// and never by a search; its name comes from tools/ocr-files/manifest.json, which fetches it).
std::optional<platform::shared_library> open_sqlite_shared_library();

}  // namespace clipboard_host::messages
