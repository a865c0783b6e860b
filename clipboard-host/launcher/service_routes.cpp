#include "clipboard-host/launcher/service_routes.hpp"

#include "clipboard-host/clipboard/clipboard_text_route.hpp"
#include "clipboard-host/messages/read_local_feed.hpp"
#include "clipboard-host/messages/read_wechat_notifications.hpp"
#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/platform/clipboard.hpp"
#include "clipboard-host/platform/environment.hpp"
#include "clipboard-host/recognition/local_recognition_route.hpp"
#include "clipboard-host/recognition/recognize_image.hpp"

namespace clipboard_host::launcher {

server::service_routes make_service_routes() {
  server::service_routes routes;
  routes.clipboard_text = clipboard::clipboard_text_route(platform::make_system_clipboard());
  // "SystemRoot" is read once, here at start-up; unset reads as empty.
  const std::string system_root =
      platform::environment_variable("SystemRoot").value_or(std::string());
  routes.wechat_notifications = messages::readWechatNotifications(system_root);
  routes.local_friend_feed = messages::readLocalFeed();
  // The proxy variables are read once, here at start-up, for every recognition call.
  routes.ocr = recognition::recognizeImage(cloud_proxy_settings());
  routes.ocr_local = recognition::local_recognition_route(recognition::make_local_recognizer({}));
  return routes;
}

net::proxy_settings cloud_proxy_settings() {
  // Through the platform's reader: on Windows the C runtime's copy would be in the ANSI code
  // page, mangling a proxy address or credentials with characters outside it.
  return net::proxy_settings_from(platform::environment_variable);
}

}  // namespace clipboard_host::launcher
