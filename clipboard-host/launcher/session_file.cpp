#include "clipboard-host/launcher/session_file.hpp"

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/platform/files.hpp"

namespace clipboard_host::launcher {
namespace {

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
  // Members one by one, so that a repeated key of the wrong type cannot undo an earlier one.
  const auto members = core::read_first_json_object_members(bytes);
  if (!members) return {};
  return core::decode_record_leniently(*members, session_json());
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
  const auto bytes = platform::read_whole_file(data_folder / session_file_name);
  if (!bytes) return {};
  return decode_session(*bytes);
}

result<void> save_session(const std::filesystem::path& data_folder, const session& record) {
  return platform::replace_file_privately(data_folder / session_file_name, encode_session(record));
}

}  // namespace clipboard_host::launcher
