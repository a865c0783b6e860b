#include "tests/support/memory_body.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace clipboard_host::testing {

namespace asio = boost::asio;

memory_body::memory_body(std::string bytes, std::size_t piece)
    : bytes_(std::move(bytes)), piece_(piece) {}

asio::awaitable<result<std::size_t>> memory_body::read_some(std::span<char> out) {
  ++reads_;
  // With 2500 bytes, a piece of 1000 and a larger buffer, successive reads give 1000, 1000, 500
  // and then 0.
  const std::size_t n = std::min({out.size(), piece_, bytes_.size() - offset_});
  std::copy_n(bytes_.data() + offset_, n, out.data());
  offset_ += n;
  co_return n;
}

asio::awaitable<void> memory_body::watch_hangup() {
  // Cancelled whenever the work ends first; the state is checked rather than thrown.
  co_await asio::this_coro::throw_if_cancelled(false);
  // The flag is read once, when this coroutine starts, so hang_up() has to come before that.
  if (hung_up_) cancel_.cancel();
  // The timer's expiry is out of reach, so the wait ends by cancellation; as_tuple returns that as
  // a value instead of throwing.
  asio::steady_timer forever(co_await asio::this_coro::executor,
                             asio::steady_timer::time_point::max());
  co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
}

server::request make_request(server::http::verb method, std::string_view path,
                             std::string_view host, const std::vector<std::string>& header_lines) {
  server::request req;
  req.method = method;
  req.method_text = std::string(server::http::to_string(method));
  req.path = std::string(path);
  req.host = std::string(host);
  if (!host.empty()) req.headers.set(server::http::field::host, host);
  for (const std::string_view line : header_lines) {
    const auto colon = line.find(':');
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    // insert keeps repeated names as separate fields, where set would replace the earlier one.
    req.headers.insert(line.substr(0, colon), value);
  }
  return req;
}

namespace {

asio::awaitable<called> answer_and_drain(const server::request_handler& handler,
                                         const server::request& req, memory_body& body,
                                         std::size_t max_pieces) {
  called got;
  got.answer = co_await handler(req, body);
  auto& answer = got.answer;
  if (answer.kind() != server::body_kind::stream) co_return got;
  answer.body.clear();
  while (got.pieces.size() < max_pieces) {
    auto piece = co_await answer.stream();
    if (!piece) break;
    if (piece->empty()) continue;
    answer.body += *piece;
    got.pieces.push_back(std::move(*piece));
  }
  // Destroyed on the loop whose timers and posts it may hold.
  answer.stream = nullptr;
  co_return got;
}

}  // namespace

called call_streamed(const server::request_handler& handler, const server::request& req,
                     memory_body& body, std::size_t max_pieces) {
  asio::io_context io;
  // Work the handler awaits on another thread resumes it through `io`, which must not run out
  // of work meanwhile.
  auto busy = asio::make_work_guard(io);
  std::optional<called> result;
  std::exception_ptr thrown;
  asio::co_spawn(io, answer_and_drain(handler, req, body, max_pieces),
                 [&](std::exception_ptr error, called got) {
                   thrown = error;
                   if (!error) result = std::move(got);
                   busy.reset();
                 });
  io.run();
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*result);
}

server::response call(const server::request_handler& handler, const server::request& req,
                      memory_body& body) {
  return call_streamed(handler, req, body).answer;
}

}  // namespace clipboard_host::testing
