#include "clipboard-host/launcher/session.hpp"

#include "clipboard-host/launcher/local_client.hpp"
#include "clipboard-host/platform/listening_process.hpp"
#include "clipboard-host/server/gate.hpp"

#include <cstddef>

namespace clipboard_host::launcher {
namespace {

// A healthy answer is the 16-byte banner; reading a little more is enough to see a longer one.
constexpr std::size_t health_read_limit = 100;
constexpr std::size_t token_length = 32;

}  // namespace

bool session::healthy() const {
  net::outgoing_request probe;
  probe.url = origin() + "/" + Token + "/health";
  std::string body;
  net::response_handler handler;
  handler.on_headers = [](unsigned status) { return status == 200; };
  handler.on_body = [&body](std::string_view chunk) {
    // The handler returns false at the limit, so the subtraction cannot wrap. With 90 bytes held,
    // a 50-byte chunk adds 10 and the false result ends the reading; a body that long cannot equal
    // the 16-byte banner.
    body.append(chunk.substr(0, health_read_limit - body.size()));
    return body.size() < health_read_limit;
  };
  const auto status = local_client().perform(probe, handler);
  return status && *status == 200 && body == server::health_banner;
}

bool has_usable_port(const session& record) { return record.Port >= 1 && record.Port <= 65535; }

bool can_reuse(const session& record, std::string_view install_folder) {
  // The token goes only to this program: another that took the port after our server ended would
  // get it in the probe's path, and the client shell after it.
  return record.Directory == install_folder && has_usable_port(record) &&
         record.Token.size() == token_length &&
         platform::own_program_listens_on(static_cast<std::uint16_t>(record.Port)) &&
         record.healthy();
}

}  // namespace clipboard_host::launcher
