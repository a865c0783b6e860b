#include "clipboard-host/messages/list_inbox_messages.hpp"

#include "clipboard-host/messages/inbox_request.hpp"
#include "clipboard-host/messages/inbox_route.hpp"

#include <utility>

namespace clipboard_host::messages {

namespace http = server::http;

const server::refusal_table& listInboxMessages::refusals() {
  // Each text is the error's own message.
  static const server::refusal_table table{
      {
          {inbox_errc::invalid_request, http::status::bad_request, {}},
          {inbox_errc::library_unavailable, http::status::service_unavailable, {}},
          {inbox_errc::store_unwritable, http::status::service_unavailable, {}},
          {inbox_errc::store_locked, http::status::service_unavailable, {}},
          {inbox_errc::store_damaged, http::status::service_unavailable, {}},
      },
      server::unexpected_failure};
  return table;
}

listInboxMessages::listInboxMessages(std::shared_ptr<inbox_store> store)
    : store_(std::move(store)) {}

boost::asio::awaitable<server::response> listInboxMessages::operator()(
    const server::request&, server::request_body& body) const {
  return answer_inbox_request(
      body, inbox_request_limit, refusals(), decode_inbox_list_request,
      [store = store_](const inbox_list_request& r) {
        return store->list(r.state, r.limit, r.before);
      },
      write_inbox_page);
}

}  // namespace clipboard_host::messages
