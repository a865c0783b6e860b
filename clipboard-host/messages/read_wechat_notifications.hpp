// `readWechatNotifications`, the route P + "wechat-notifications": checks the page's monitor
// request, lets one read run at a time, runs the notification script in a hidden Windows PowerShell
// child and relays its batch.
#pragma once

#include "clipboard-host/core/single_slot.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::messages {

// How long one PowerShell child may run, the script's own 3 s wait for the platform included.
inline constexpr std::chrono::milliseconds notification_child_deadline{6000};

class readWechatNotifications {
 public:
  // `system_root` is the value of "SystemRoot" (UTF-8, empty when unset), read once at start;
  // PowerShell is looked for beneath it. Copies share one reader gate.
  explicit readWechatNotifications(
      std::string_view system_root,
      std::chrono::milliseconds deadline = notification_child_deadline);

  // Answers 200 "application/json; charset=utf-8" with the script's output byte for byte, or a
  // plain-text refusal: 400 "invalid monitor request" or "invalid monitor conversation", 503
  // "notification reader busy" or "notification reader unavailable".
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

  // Every failure of the route and its answer.
  static const server::refusal_table& refusals();

 private:
  boost::asio::awaitable<result<std::string>> read_batch(server::request_body& body) const;

  std::optional<std::filesystem::path> program_;
  std::chrono::milliseconds deadline_;
  std::shared_ptr<core::single_slot> one_at_a_time_;
};

}  // namespace clipboard_host::messages
