#include "clipboard-host/launcher/service_routes.hpp"

#include "clipboard-host/messages/wechat_notifications.hpp"
#include "clipboard-host/platform/environment.hpp"

namespace clipboard_host::launcher {

server::service_routes make_service_routes(const std::filesystem::path&) {
  server::service_routes routes;
  // "SystemRoot" is read once, here at start-up; unset reads as empty.
  routes.wechat_notifications = messages::readWechatNotifications(
      platform::environment_variable("SystemRoot").value_or(std::string()));
  return routes;
}

}  // namespace clipboard_host::launcher
