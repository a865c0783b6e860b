#include "clipboard-host/messages/mark_inbox_message.hpp"

#include "clipboard-host/messages/inbox_request.hpp"
#include "clipboard-host/messages/inbox_route.hpp"

#include <utility>

namespace clipboard_host::messages {

namespace http = server::http;

const server::refusal_table& markInboxMessage::refusals() {
  // Each text is the error's own message.
  static const server::refusal_table table{
      {
          {inbox_errc::invalid_request, http::status::bad_request, {}},
          {inbox_errc::message_not_found, http::status::not_found, {}},
          {inbox_errc::library_unavailable, http::status::service_unavailable, {}},
          {inbox_errc::store_unwritable, http::status::service_unavailable, {}},
          {inbox_errc::store_locked, http::status::service_unavailable, {}},
          {inbox_errc::store_damaged, http::status::service_unavailable, {}},
      },
      server::unexpected_failure};
  return table;
}

markInboxMessage::markInboxMessage(std::shared_ptr<inbox_store> store) : store_(std::move(store)) {}

boost::asio::awaitable<server::response> markInboxMessage::operator()(
    const server::request&, server::request_body& body) const {
  return answer_inbox_request(
      body, inbox_request_limit, refusals(), decode_inbox_mark_request,
      [store = store_](const inbox_mark_request& r) { return store->mark(r.ID, r.Handled); },
      write_inbox_marked);
}

}  // namespace clipboard_host::messages
