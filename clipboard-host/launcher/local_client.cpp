#include "clipboard-host/launcher/local_client.hpp"

#include <chrono>

namespace clipboard_host::launcher {

const net::http_client& local_client() {
  static const net::http_client client([] {
    net::client_options options;
    options.timeout = std::chrono::seconds(2);
    return options;
  }());
  return client;
}

}  // namespace clipboard_host::launcher
