#include "clipboard-host/messages/add_watch_entry.hpp"

#include "clipboard-host/messages/inbox_request.hpp"
#include "clipboard-host/messages/inbox_route.hpp"

#include <utility>

namespace clipboard_host::messages {

namespace http = server::http;

const server::refusal_table& addWatchEntry::refusals() {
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

addWatchEntry::addWatchEntry(std::shared_ptr<inbox_store> store) : store_(std::move(store)) {}

boost::asio::awaitable<server::response> addWatchEntry::operator()(
    const server::request&, server::request_body& body) const {
  return answer_inbox_request(
      body, inbox_request_limit, refusals(), decode_watch_entry_request,
      [store = store_](const watch_entry& e) { return store->add_watch_entry(e); },
      write_watch_list);
}

}  // namespace clipboard_host::messages
