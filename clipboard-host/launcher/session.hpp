// The session record: which install folder, port and token the running server has.
#pragma once

#include <cstdint>
#include <string>

namespace clipboard_host::launcher {

struct session {
  std::string Directory;
  std::int64_t Port = 0;
  std::string Token;

  // "http://127.0.0.1:" followed by the port.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(Port); }
};

}  // namespace clipboard_host::launcher
