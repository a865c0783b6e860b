#include "clipboard-host/launcher/service_routes.hpp"

namespace clipboard_host::launcher {

server::service_routes make_service_routes(const std::filesystem::path&) {
  return server::service_routes{};
}

}  // namespace clipboard_host::launcher
