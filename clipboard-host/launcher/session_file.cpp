#include "clipboard-host/launcher/session_file.hpp"

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/json_record_decoder.hpp"
#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/platform/files.hpp"

#include <utility>

namespace clipboard_host::launcher {
namespace {

// A record of the longest install folder's path, escaped, fits many times over. A larger file, or
// one that is not a regular file (a named pipe would hold the start), is not read.
constexpr std::size_t max_record_bytes = 1024 * 1024;

const core::json_record<session>& session_json() {
  static const core::json_record<session> table{
      {"Directory", &session::Directory},
      {"Port", &session::Port},
      {"Token", &session::Token},
  };
  return table;
}

}  // namespace

session decode_session(std::string_view bytes) {
  // A record followed by anything else may be a torn or foreign file: trust none of it.
  if (!core::is_single_json_value(bytes)) return {};
  // Decoded from the text, member by member, so that a repeated key of the wrong type cannot
  // undo an earlier one.
  core::json_record_reader<session> reader(session_json(), {.mode = core::decode_mode::lenient});
  if (auto fed = reader.feed(bytes); !fed) return {};
  if (auto finished = reader.finish(); !finished) return {};
  return std::move(reader.record());
}

std::string encode_session(const session& record) {
  core::json_writer writer;
  writer.begin_object()
      .key("Directory")
      .string(record.Directory)
      .key("Port")
      .integer(record.Port)
      .key("Token")
      .string(record.Token)
      .end_object();
  return writer.text();
}

session load_session(const std::filesystem::path& data_folder) {
  const auto bytes = platform::read_whole_file(data_folder / session_file_name, max_record_bytes);
  if (!bytes) return {};
  return decode_session(*bytes);
}

result<void> save_session(const std::filesystem::path& data_folder, const session& record) {
  return platform::replace_file_privately(data_folder / session_file_name, encode_session(record));
}

}  // namespace clipboard_host::launcher
