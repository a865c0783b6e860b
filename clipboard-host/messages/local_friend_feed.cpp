#include "clipboard-host/messages/local_friend_feed.hpp"

#include "clipboard-host/messages/local_friend_feed_batch.hpp"
#include "clipboard-host/messages/local_friend_feed_decoder.hpp"
#include "clipboard-host/messages/local_friend_feed_errc.hpp"
#include "clipboard-host/messages/local_friend_feed_request.hpp"
#include "clipboard-host/server/blocking_executor.hpp"
#include "clipboard-host/server/json_body.hpp"

#include <utility>

namespace clipboard_host::messages {
namespace {

// Calls the feed service and decodes its answer as it arrives; runs on a worker thread.
// Errors: feed_errc::backend_offline, invalid_feed, batch_limit_exceeded.
result<std::string> relay_feed(const net::loopback_client& client, const std::string& url,
                               const feed_filter& filter, const core::cancel_token& cancelled) {
  feed_answer_decoder decoder(filter);
  net::response_handler handler;
  // Any other status is refused unread, redirects included.
  handler.on_headers = [](unsigned status) { return status == 200; };
  handler.on_body = [&decoder](std::string_view chunk) {
    // Stops reading once the value is complete or has failed; finish() tells which.
    auto fed = decoder.feed(chunk);
    return fed && !*fed;
  };
  net::outgoing_request request;
  request.method = "GET";
  request.url = url;

  const auto status = client.perform(request, handler, cancelled);
  if (!status) {
    // A service that answered, but with a head that is not HTTP or a body that ends early
    // (cut, time-out), sent a broken feed.
    if (status.error() == net::errc::body_incomplete ||
        status.error() == net::errc::malformed_response) {
      return feed_errc::invalid_feed;
    }
    return feed_errc::backend_offline;
  }
  if (*status != 200) return feed_errc::invalid_feed;
  auto items = decoder.finish();
  if (!items) return items.error();
  return write_feed_batch(std::move(*items));
}

server::response answer_for(const result<std::string>& outcome) {
  namespace http = server::http;
  if (outcome) {
    server::response answer;
    answer.headers.set(http::field::content_type, "application/json");
    answer.body = *outcome;
    return answer;
  }
  if (outcome.error().category() == feed_category()) {
    switch (static_cast<feed_errc>(outcome.error().value())) {
      case feed_errc::invalid_request:
        return server::error_answer(http::status::bad_request, "invalid request");
      case feed_errc::backend_offline:
        return server::error_answer(http::status::service_unavailable, "backend offline");
      case feed_errc::batch_limit_exceeded:
        return server::error_answer(http::status::conflict, "feed exceeds batch limit");
      case feed_errc::invalid_feed:
        break;
    }
  }
  return server::error_answer(http::status::bad_gateway, "invalid feed");
}

}  // namespace

local_friend_feed::local_friend_feed(std::string feed_url, std::chrono::milliseconds timeout)
    : feed_url_(std::move(feed_url)), client_(timeout) {}

boost::asio::awaitable<server::response> local_friend_feed::readLocalFeed(
    server::request& req) const {
  auto body = co_await server::read_json_body(req, monitor_request_limit);
  if (!body) co_return answer_for(feed_errc::invalid_request);
  auto decoded = decode_feed_request(*body);
  if (!decoded) co_return answer_for(decoded.error());

  const feed_filter filter(decoded->Since, direct_names(*decoded));
  auto relay = [this, &filter, &req] {
    return relay_feed(client_, feed_url_, filter, req.cancelled);
  };
  auto outcome = co_await server::run_blocking(*req.blocking, relay);
  co_return answer_for(outcome);
}

}  // namespace clipboard_host::messages
