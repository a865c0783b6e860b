#include "clipboard-host/messages/read_watch_list.hpp"

#include "clipboard-host/messages/inbox_request.hpp"
#include "clipboard-host/messages/inbox_route.hpp"

#include <utility>

namespace clipboard_host::messages {

namespace http = server::http;

const server::refusal_table& readWatchList::refusals() {
  // Each text is the error's own message.
  static const server::refusal_table table{
      {
          {inbox_errc::invalid_request, http::status::bad_request, {}},
          {inbox_errc::too_many_watched, http::status::bad_request, {}},
          {inbox_errc::library_unavailable, http::status::service_unavailable, {}},
          {inbox_errc::store_unwritable, http::status::service_unavailable, {}},
          {inbox_errc::store_locked, http::status::service_unavailable, {}},
          {inbox_errc::store_damaged, http::status::service_unavailable, {}},
      },
      server::unexpected_failure};
  return table;
}

readWatchList::readWatchList(std::shared_ptr<inbox_store> store) : store_(std::move(store)) {}

boost::asio::awaitable<server::response> readWatchList::operator()(
    const server::request&, server::request_body& body) const {
  return answer_inbox_request(
      body, inbox_request_limit, refusals(), decode_watch_list_request,
      [store = store_](const watch_list_request& r) { return store->read_watch_list(r.PageList); },
      write_watch_list);
}

}  // namespace clipboard_host::messages
