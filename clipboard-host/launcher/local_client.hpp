// The process's HTTP client for calls to its own loopback server: 2 s per call, plain HTTP, no
// proxy, no redirects.
#pragma once

#include "clipboard-host/net/loopback_client.hpp"

namespace clipboard_host::launcher {

// The one shared local client.
const net::loopback_client& local_client();

}  // namespace clipboard_host::launcher
