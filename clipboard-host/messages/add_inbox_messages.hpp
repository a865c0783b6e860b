// `addInboxMessages`, the route P + "inbox-add": stores the records a message batch brought (one
// row per id, a known id left as it is) and moves each conversation's cursor up.
#pragma once

#include "clipboard-host/messages/inbox_store.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace clipboard_host::messages {

class addInboxMessages {
 public:
  explicit addInboxMessages(std::shared_ptr<inbox_store> store);

  // Answers 200 with {"added":N,"unhandled":N}; 400 "invalid request", 503 when the store cannot be
  // used.
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

  // Every failure of the route and its answer.
  static const server::refusal_table& refusals();

 private:
  std::shared_ptr<inbox_store> store_;
};

}  // namespace clipboard_host::messages
