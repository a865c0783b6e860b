// A request body held in memory, and the call of a handler with it: the gate and the routes
// answer a request built in the test, without a socket.
#pragma once

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::testing {

class memory_body final : public server::request_body {
 public:
  // Reads hand out `bytes` in pieces of at most `piece` bytes, as a socket would.
  explicit memory_body(std::string bytes = {}, std::size_t piece = 1000);
  memory_body(const memory_body&) = delete;
  memory_body& operator=(const memory_body&) = delete;
  // Waits for the work that handlers left running on its executor.
  ~memory_body() = default;

  boost::asio::awaitable<result<std::size_t>> read_some(std::span<char> out) override;
  const core::cancel_token& cancelled() const override { return token_; }
  server::blocking_work_runner& executor() override { return executor_; }
  // Cancels the request at once when the page has hung up, and otherwise never.
  boost::asio::awaitable<void> watch_hangup() override;

  // The page has gone: the request is cancelled as soon as its handler waits.
  void hang_up() { hung_up_ = true; }

  // How many reads the handler made, and how many bytes they returned.
  int reads() const { return reads_; }
  std::size_t bytes_read() const { return offset_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t offset_ = 0;
  int reads_ = 0;
  bool hung_up_ = false;
  core::cancel_source cancel_;
  const core::cancel_token token_ = cancel_.token();
  // Declared last, so that its threads are joined before anything they may use goes.
  server::blocking_work_runner executor_;
};

// A request as the connection builds it: method, path, Host and headers given as "Name: value"
// lines.
server::request make_request(server::http::verb method, std::string_view path,
                             std::string_view host,
                             const std::vector<std::string>& header_lines = {});

// Runs `handler` with `req` and `body` on an event loop of its own until it answers; an
// exception it throws is thrown again here. A streamed answer is drained on the same loop, as
// the connection would write it, until its producer ends or has given `max_pieces` non-empty
// pieces: the pieces, joined, become `body`, and the producer is destroyed (as by the page
// hanging up), leaving `pieces` with how many came.
struct called {
  server::response answer;
  std::vector<std::string> pieces;
};
server::response call(const server::request_handler& handler, const server::request& req,
                      memory_body& body);
called call_streamed(const server::request_handler& handler, const server::request& req,
                     memory_body& body, std::size_t max_pieces = SIZE_MAX);

}  // namespace clipboard_host::testing
