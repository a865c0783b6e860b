// `readLocalFeed`, the route P + "local-friend-feed": fetches the local feed service's whole
// list, keeps the unparsed direct messages of the page's watched contacts and answers them as
// one message batch.
#pragma once

#include "clipboard-host/net/loopback_client.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace clipboard_host::messages {

inline constexpr std::string_view default_feed_url = "http://127.0.0.1:9830/api/feed/list";
// Connection, headers and body of the feed call together.
inline constexpr std::chrono::milliseconds feed_call_timeout{3000};

class readLocalFeed {
 public:
  // `feed_url`: the feed service's list, plain HTTP on a loopback address; the call never uses
  // a proxy or follows a redirect. `timeout` bounds each call as a whole.
  explicit readLocalFeed(std::string feed_url = std::string(default_feed_url),
                         std::chrono::milliseconds timeout = feed_call_timeout);

  // Answers 200 with the batch as "application/json", or 400 "invalid request", 503 "backend
  // offline", 502 "invalid feed", 409 "feed exceeds batch limit".
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

  // Every failure of the route and its answer.
  static const server::refusal_table& refusals();

 private:
  boost::asio::awaitable<result<std::string>> read_batch(server::request_body& body) const;

  std::string feed_url_;
  net::loopback_client client_;
};

}  // namespace clipboard_host::messages
