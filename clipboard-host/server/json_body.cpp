/*
 * Feeds a request body chunk by chunk to a JSON reader until the first value is complete, the body
 * ends or an error occurs.
 */
#include "clipboard-host/server/json_body.hpp"

#include "clipboard-host/core/json_read.hpp"

#include <array>

namespace clipboard_host::server {

boost::asio::awaitable<result<boost::json::value>> read_json_body(request_body& body,
                                                                  std::size_t limit) {
  core::json_value_reader reader(limit);
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    auto got = co_await body.read_some(chunk);
    if (!got) co_return got.error();
    // The body has ended, perhaps inside a value; finish() settles the result.
    if (*got == 0) break;
    auto done = reader.feed(std::string_view(chunk.data(), *got));
    if (!done) co_return done.error();
    if (*done) break;
  }
  co_return reader.finish();
}

}  // namespace clipboard_host::server
