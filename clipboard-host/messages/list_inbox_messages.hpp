// `listInboxMessages`, the route P + "inbox-list": one page of the inbox, newest first, with the
// count still to handle, each conversation's cursor and the name of a damaged database moved aside
// in this run.
#pragma once

#include "clipboard-host/messages/inbox_store.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace clipboard_host::messages {

class listInboxMessages {
 public:
  explicit listInboxMessages(std::shared_ptr<inbox_store> store);

  // Answers 200 with the page; 400 "invalid request", 503 when the store cannot be used.
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

  // Every failure of the route and its answer.
  static const server::refusal_table& refusals();

 private:
  std::shared_ptr<inbox_store> store_;
};

}  // namespace clipboard_host::messages
