#include "clipboard-host/messages/read_local_feed.hpp"

#include "clipboard-host/messages/feed_answer_decoder.hpp"
#include "clipboard-host/messages/local_feed_batch.hpp"
#include "clipboard-host/messages/local_feed_errc.hpp"
#include "clipboard-host/messages/local_feed_request.hpp"
#include "clipboard-host/server/blocking_context.hpp"
#include "clipboard-host/server/json_body.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <utility>

namespace clipboard_host::messages {
namespace {

namespace http = server::http;

// Calls the feed service and decodes its answer as it arrives, on the connection's own loop.
// Errors: local_feed_errc::backend_offline, invalid_feed, batch_limit_exceeded.
boost::asio::awaitable<result<std::string>> relay_feed(const net::loopback_client& client,
                                                       const std::string& url,
                                                       const feed_filter& filter,
                                                       const core::cancel_token& cancelled) {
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

  const auto status = co_await client.call(request, handler, cancelled);
  if (!status) {
    // A service that answered, but with a head that is not HTTP or a body that ends early
    // (cut, time-out), sent a broken feed.
    if (status.error() == net::http_call_errc::body_incomplete ||
        status.error() == net::http_call_errc::malformed_response) {
      co_return local_feed_errc::invalid_feed;
    }
    co_return local_feed_errc::backend_offline;
  }
  if (*status != 200) co_return local_feed_errc::invalid_feed;
  auto items = decoder.finish();
  if (!items) co_return items.error();
  co_return write_local_feed_batch(std::move(*items));
}

}  // namespace

const server::refusal_table& readLocalFeed::refusals() {
  // Each text is the error's own message.
  static const server::refusal_table table{
      {
          {local_feed_errc::invalid_request, http::status::bad_request, {}},
          {local_feed_errc::backend_offline, http::status::service_unavailable, {}},
          {local_feed_errc::batch_limit_exceeded, http::status::conflict, {}},
          {local_feed_errc::invalid_feed, http::status::bad_gateway, {}},
      },
      server::unexpected_failure};
  return table;
}

readLocalFeed::readLocalFeed(std::string feed_url, std::chrono::milliseconds timeout)
    : feed_url_(std::move(feed_url)), client_(timeout) {}

boost::asio::awaitable<server::response> readLocalFeed::operator()(
    const server::request&, server::request_body& body) const {
  auto batch = co_await read_batch(body);
  if (!batch) co_return refusals().answer(batch.error());
  server::response answer;
  answer.headers.set(http::field::content_type, "application/json");
  answer.body = std::move(*batch);
  co_return answer;
}

boost::asio::awaitable<result<std::string>> readLocalFeed::read_batch(
    server::request_body& body) const {
  auto value = co_await server::read_json_body(body, monitor_request_limit);
  if (!value) co_return local_feed_errc::invalid_request;
  auto decoded = decode_local_feed_request(*value);
  if (!decoded) co_return decoded.error();

  const feed_filter filter(decoded->Since, direct_names(*decoded), decoded->Until);
  auto relay = [this, &filter, &body] {
    return relay_feed(client_, feed_url_, filter, body.cancelled());
  };
  co_return co_await server::run_watched(body, relay);
}

}  // namespace clipboard_host::messages
