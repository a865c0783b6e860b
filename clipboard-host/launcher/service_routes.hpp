// Wires the service routes' handlers for the gate.
#pragma once

#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/server/gate.hpp"

namespace clipboard_host::launcher {

// The handlers of the five service routes, with what they read from the environment at start.
server::service_routes make_service_routes();

// The proxy of the recognition calls, from this process's environment read as UTF-8.
net::proxy_settings cloud_proxy_settings();

}  // namespace clipboard_host::launcher
