// Wires the service routes' handlers for the gate.
#pragma once

#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/server/gate.hpp"

#include <filesystem>

namespace clipboard_host::launcher {

server::service_routes make_service_routes(const std::filesystem::path& install_folder);

// The proxy of the recognition calls, from this process's environment read as UTF-8.
net::proxy_settings cloud_proxy_settings();

}  // namespace clipboard_host::launcher
