// Wires the service routes' handlers for the gate.
#pragma once

#include "clipboard-host/server/gate.hpp"

#include <filesystem>

namespace clipboard_host::launcher {

server::service_routes make_service_routes(const std::filesystem::path& install_folder);

}  // namespace clipboard_host::launcher
