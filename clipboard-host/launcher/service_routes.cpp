#include "clipboard-host/launcher/service_routes.hpp"

#include "clipboard-host/clipboard/clipboard_text_events.hpp"
#include "clipboard-host/clipboard/read_clipboard_text.hpp"
#include "clipboard-host/messages/add_inbox_messages.hpp"
#include "clipboard-host/messages/add_watch_entry.hpp"
#include "clipboard-host/messages/inbox_events.hpp"
#include "clipboard-host/messages/list_inbox_messages.hpp"
#include "clipboard-host/messages/mark_inbox_message.hpp"
#include "clipboard-host/messages/read_local_feed.hpp"
#include "clipboard-host/messages/read_watch_list.hpp"
#include "clipboard-host/messages/read_wechat_notifications.hpp"
#include "clipboard-host/messages/remove_watch_entry.hpp"
#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/platform/clipboard.hpp"
#include "clipboard-host/platform/environment.hpp"
#include "clipboard-host/recognition/recognize_image.hpp"
#include "clipboard-host/recognition/recognize_image_locally.hpp"
#include "clipboard-host/server/gate.hpp"

#include <string>

namespace clipboard_host::launcher {

server::route_table make_service_routes(const std::shared_ptr<messages::inbox_store>& inbox) {
  using server::http::verb;
  constexpr server::route_conditions page_origin{.origin_match = true};
  constexpr server::route_conditions page_fetch{.same_origin_fetch = true};
  constexpr server::route_conditions page_origin_fetch{.origin_match = true,
                                                       .same_origin_fetch = true};
  // "SystemRoot" is read once, here at start-up; unset reads as empty.
  const std::string system_root =
      platform::environment_variable("SystemRoot").value_or(std::string());
  const auto system_clipboard = platform::make_system_clipboard();
  return {
      {"wechat-notifications", verb::post, page_origin_fetch,
       messages::readWechatNotifications(system_root)},
      {"local-friend-feed", verb::post, page_origin_fetch, messages::readLocalFeed()},
      {"inbox-add", verb::post, page_origin_fetch, messages::addInboxMessages(inbox)},
      {"inbox-list", verb::post, page_origin_fetch, messages::listInboxMessages(inbox)},
      {"inbox-mark", verb::post, page_origin_fetch, messages::markInboxMessage(inbox)},
      {"inbox-watch-list", verb::post, page_origin_fetch, messages::readWatchList(inbox)},
      {"inbox-watch-add", verb::post, page_origin_fetch, messages::addWatchEntry(inbox)},
      {"inbox-watch-remove", verb::post, page_origin_fetch, messages::removeWatchEntry(inbox)},
      // An EventSource of the page sends no Origin on its same-origin GET: the fetch's site, as
      // for the clipboard's stream.
      {"inbox-events", verb::get, page_fetch, messages::inboxEvents(inbox)},
      // The proxy variables are read once, here at start-up, for every recognition call.
      {"ocr", verb::post, page_origin, recognition::recognizeImage(cloud_proxy_settings())},
      {"ocr-local", verb::post, page_origin,
       recognition::recognizeImageLocally(recognition::make_local_recognizer({}))},
      {"health", verb::get, {}, server::answer_health},
      {"ping", verb::get, page_fetch, server::answer_ping},
      {"text", verb::get, page_fetch, clipboard::readClipboardText(system_clipboard)},
      {"text-events", verb::get, page_fetch,
       clipboard::clipboardTextEvents(system_clipboard,
                                      clipboard::make_system_clipboard_changes())},
  };
}

net::proxy_settings cloud_proxy_settings() {
  // Through the platform's reader: on Windows the C runtime's copy would be in the ANSI code
  // page, mangling a proxy address or credentials with characters outside it.
  return net::proxy_settings_from(platform::environment_variable);
}

}  // namespace clipboard_host::launcher
