// "native-session.json" in the data folder: the session record as one compact JSON object,
// read leniently at start-up and replaced whole after each successful self-check.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/launcher/session.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace clipboard_host::launcher {

inline constexpr std::string_view session_file_name = "native-session.json";

// The record held by a file's bytes. Anything but exactly one JSON value followed only by
// white space gives an empty record; within a valid value, keys match without regard to case
// and a member of the wrong type leaves only its own field empty.
session decode_session(std::string_view bytes);

// {"Directory":...,"Port":...,"Token":...}, compact, in that order, with no newline.
std::string encode_session(const session& record);

// The record in the data folder; empty when the file is missing, unreadable or damaged.
session load_session(const std::filesystem::path& data_folder);

// Replaces the data folder's record (mode 0600) so that it is never seen half written.
// Errors: the platform's error of writing or renaming the file.
result<void> save_session(const std::filesystem::path& data_folder, const session& record);

}  // namespace clipboard_host::launcher
