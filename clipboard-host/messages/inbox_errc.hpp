// Failures of the inbox: its store and its routes. The routes turn each into its answer in one
// place.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <type_traits>

namespace clipboard_host::messages {

enum class inbox_errc {
  // The body is not a request this route accepts (too large, not JSON, wrong types, a value
  // out of its range).
  invalid_request = 1,
  // A watch entry beyond the 100 the message routes can watch.
  too_many_watched,
  // Marking an id that the inbox does not hold.
  message_not_found,
  // The SQLite library is missing or lacks a function the store calls.
  library_unavailable,
  // The database cannot be created, opened or written (a read-only folder, a full disk).
  store_unwritable,
  // Another program held the database's write lock for longer than the busy timeout.
  store_locked,
  // The database is damaged and could not be replaced by a fresh one.
  store_damaged,
};

error_code make_error_code(inbox_errc e) noexcept;

}  // namespace clipboard_host::messages

template <>
struct boost::system::is_error_code_enum<clipboard_host::messages::inbox_errc> : std::true_type {};
