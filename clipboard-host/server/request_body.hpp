// A request's body as a stream, read on demand by its handler, and the place where the
// handler's waiting work runs (run_blocking), watched for the page hanging up. The connection
// gives each request one over its socket; tests give one held in memory.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <span>

#include "clipboard-host/core/cancellation.hpp"
#include "clipboard-host/core/result.hpp"
#include "clipboard-host/server/blocking_context.hpp"

namespace clipboard_host::server {

class request_body : public blocking_context {
 public:
  // Reads the next bytes of the body into `buffer`: how many, 0 at the body's end. The first
  // read of a request that asked for "100 Continue" sends it first, and only a read does.
  virtual boost::asio::awaitable<result<std::size_t>> read_some(std::span<char> buffer) = 0;

  // Fires when the page hangs up while the handler waits in run_blocking, or the server closes
  // meanwhile.
  virtual const core::cancel_token& cancelled() const = 0;

 protected:
  ~request_body() = default;
};

}  // namespace clipboard_host::server
