#include "clipboard-host/launcher/service_routes.hpp"

#include "clipboard-host/messages/local_friend_feed.hpp"
#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/recognition/recognize_image.hpp"
#include "clipboard-host/clipboard/clipboard_text_route.hpp"
#include "clipboard-host/platform/clipboard.hpp"

namespace clipboard_host::launcher {

server::service_routes make_service_routes(const std::filesystem::path&) {
  server::service_routes routes;
  routes.local_friend_feed = messages::local_friend_feed();
  // The proxy variables are read once, here at start-up, for every recognition call.
  routes.ocr = recognition::recognizeImage(net::proxy_settings_from_environment());
  routes.clipboard_text = clipboard::clipboard_text_route(platform::make_system_clipboard());
  return routes;
}

}  // namespace clipboard_host::launcher
