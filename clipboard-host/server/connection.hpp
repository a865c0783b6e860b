// One accepted connection: reads requests in order, refuses malformed ones itself, hands the rest
// to the handler and writes the answers.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/connection_registry.hpp"
#include "clipboard-host/server/http_server.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace clipboard_host::server {

struct connection_context {
  const server_settings& settings;
  const request_handler& handler;
  // Fires when the server closes; every request waiting in run_blocking is cancelled with it.
  core::cancel_token closing;
  blocking_work_runner& blocking;
  // Where the connection says when it idles, so that the bound on connections can close it.
  connection_registry& connections;
};

boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket,
                                              connection_context context);

}  // namespace clipboard_host::server
