// The process's client for calls to its own loopback server: 2 s per call, no proxy, no
// redirects.
#pragma once

#include "clipboard-host/net/http_client.hpp"

namespace clipboard_host::launcher {

// The one shared local client, created on first use.
const net::http_client& local_client();

}  // namespace clipboard_host::launcher
