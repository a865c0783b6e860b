#include "clipboard-host/launcher/service_routes.hpp"

#include "clipboard-host/clipboard/clipboard_text_route.hpp"
#include "clipboard-host/platform/clipboard.hpp"

namespace clipboard_host::launcher {

server::service_routes make_service_routes(const std::filesystem::path&) {
  server::service_routes routes;
  routes.clipboard_text = clipboard::clipboard_text_route(platform::make_system_clipboard());
  return routes;
}

}  // namespace clipboard_host::launcher
