/*
 * Builds the page address from a session record and runs the client shell on it. open blocks until
 * the shell ends and returns any failure as text.
 */
#include "clipboard-host/launcher/open_client_shell.hpp"

#include "clipboard-host/core/utf8_path.hpp"
#include "clipboard-host/platform/client_shell_process.hpp"

#include <filesystem>

namespace clipboard_host::launcher {

std::string page_url(const session& record) {
  // A fragment is not sent in HTTP requests, so loading the page does not transmit the token.
  return record.origin() + "/index.html#clipboard=" + std::to_string(record.Port) + "." +
         record.Token;
}

launch_result<> open(const session& record) {
  const auto folder = core::path_from_utf8(record.Directory);
  if (!folder) return launch_error{"invalid install folder: " + record.Directory};
  const auto status =
      platform::run_client_shell_and_wait(*folder / client_shell_name, page_url(record));
  if (!status) return launch_failure(status.error());
  if (status->code != 0 || status->signalled) return launch_error{platform::describe(*status)};
  return {};
}

}  // namespace clipboard_host::launcher
