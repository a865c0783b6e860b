#include "clipboard-host/launcher/service_routes.hpp"

#include "clipboard-host/messages/local_friend_feed.hpp"

namespace clipboard_host::launcher {

server::service_routes make_service_routes(const std::filesystem::path&) {
  server::service_routes routes;
  routes.local_friend_feed = messages::local_friend_feed();
  return routes;
}

}  // namespace clipboard_host::launcher
