// The route table the gate walks: every route of the page's server, one row each, with the
// handlers wired to what they read from the environment at start.
#pragma once

#include "clipboard-host/messages/inbox_store.hpp"
#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/server/route_table.hpp"

#include <memory>

namespace clipboard_host::launcher {

// The rows in the order the gate tries them; health and ping are answered by the gate's own
// handlers. The inbox routes share `inbox`, the one store.
server::route_table make_service_routes(const std::shared_ptr<messages::inbox_store>& inbox);

// The proxy of the recognition calls, from this process's environment read as UTF-8.
net::proxy_settings cloud_proxy_settings();

}  // namespace clipboard_host::launcher
