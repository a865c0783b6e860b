// The inbox database's tables, and the version number its user_version carries.
#pragma once

#include <cstdint>

namespace clipboard_host::messages {

inline constexpr std::int64_t inbox_schema_version = 1;

// Creates every table and index that is missing; run inside a write transaction.
extern const char* const inbox_schema_sql;

}  // namespace clipboard_host::messages
