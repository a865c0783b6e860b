// The session record: the install folder, port and token of the last server that passed its
// self-check, and the probe that tells whether that server still answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace clipboard_host::launcher {

struct session {
  std::string Directory;
  std::int64_t Port = 0;
  std::string Token;

  // "http://127.0.0.1:" followed by the port.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(Port); }

  // Asks origin/Token/health through the local client: yes only for status 200 with exactly
  // the health banner as the body. Every failure, a time-out included, is a no.
  bool healthy() const;
};

// True when the port can be bound at all, 1..65535.
bool has_usable_port(const session& record);

// The reuse test, in order: Directory equals `install_folder` byte for byte, the port is
// usable, the token is 32 bytes long, the port is held by this program for this user
// (platform::own_program_listens_on), and the server answers as healthy. Later checks run only
// when the earlier ones hold, so a record from elsewhere, or a port someone else holds, is never
// probed.
bool can_reuse(const session& record, std::string_view install_folder);

}  // namespace clipboard_host::launcher
