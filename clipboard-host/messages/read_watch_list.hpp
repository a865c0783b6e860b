// `readWatchList`, the route P + "inbox-watch-list": the watch list, taking the page's own list
// over when the store has never held one.
#pragma once

#include "clipboard-host/messages/inbox_store.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace clipboard_host::messages {

class readWatchList {
 public:
  explicit readWatchList(std::shared_ptr<inbox_store> store);

  // Answers 200 with {"watch":[...],"adopted":bool}; 400 "invalid request", 503 when the store
  // cannot be used.
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

  // Every failure of the route and its answer.
  static const server::refusal_table& refusals();

 private:
  std::shared_ptr<inbox_store> store_;
};

}  // namespace clipboard_host::messages
