// The way every inbox route answers: the body's first JSON value within the route's limit,
// decoded and checked, the store call run on the blocking work runner (it waits on the disk and
// for the database's lock), and the answer written; every failure through the route's refusal
// table.
#pragma once

#include "clipboard-host/messages/inbox_answer.hpp"
#include "clipboard-host/messages/inbox_errc.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/json_body.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>

namespace clipboard_host::messages {

// `decode(value)` gives result<Request>; `call(request)` the store's result<Outcome>, run off the
// I/O threads; `write(outcome)` the answer's JSON text. Nothing is stored unless the request
// decoded.
template <class Decode, class Call, class Write>
boost::asio::awaitable<server::response> answer_inbox_request(server::request_body& body,
                                                              std::size_t limit,
                                                              const server::refusal_table& refusals,
                                                              Decode decode, Call call,
                                                              Write write) {
  auto value = co_await server::read_json_body(body, limit);
  if (!value) co_return refusals.answer(inbox_errc::invalid_request);
  auto request = decode(*value);
  if (!request) co_return refusals.answer(request.error());
  auto work = [&call, &request] { return call(*request); };
  auto outcome = co_await server::run_blocking(body, work);
  if (!outcome) co_return refusals.answer(outcome.error());
  co_return inbox_json_answer(write(*outcome));
}

}  // namespace clipboard_host::messages
