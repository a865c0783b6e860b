/*
 * The client is built on the first call, and later callers share that object.
 */
#include "clipboard-host/launcher/local_client.hpp"

#include <chrono>

namespace clipboard_host::launcher {

const net::loopback_client& local_client() {
  static const net::loopback_client client(std::chrono::seconds(2));
  return client;
}

}  // namespace clipboard_host::launcher
