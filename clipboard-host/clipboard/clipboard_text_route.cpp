#include "clipboard-host/clipboard/clipboard_text_route.hpp"

#include "clipboard-host/clipboard/clipboard_text.hpp"
#include "clipboard-host/server/blocking_executor.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace clipboard_host::clipboard {
namespace {

struct clipboard_snapshot {
  std::uint32_t before = 0;
  result<std::string> text;
  std::uint32_t after = 0;
};

}  // namespace

clipboard_text_route::clipboard_text_route(std::shared_ptr<platform::clipboard_backend> backend)
    : backend_(std::move(backend)) {}

boost::asio::awaitable<server::response> clipboard_text_route::operator()(
    server::request& req) const {
  // All three steps wait on the system (an X11 owner may take its time), so they run on a
  // thread of their own; the clipboard is opened and closed within the one read on it.
  // The read is bounded by the platform's own time limit, so a dropped request needs no
  // cancellation here.
  auto read = [backend = backend_.get()] {
    const std::uint32_t before = backend->sequence_number();
    auto text = clipboardText(*backend);
    const std::uint32_t after = backend->sequence_number();
    return clipboard_snapshot{before, std::move(text), after};
  };
  clipboard_snapshot snapshot = co_await server::run_blocking(*req.blocking, read);

  // Every failure of the read, and a change during it, answers the same: the reader's own
  // reasons never leave the process.
  if (!snapshot.text || snapshot.before != snapshot.after) {
    co_return server::error_answer(server::http::status::service_unavailable, unavailable_text);
  }
  server::response answer;
  answer.headers.set(server::http::field::content_type, "text/plain; charset=utf-8");
  if (snapshot.before != 0) answer.headers.set(sequence_header, std::to_string(snapshot.before));
  answer.body = std::move(*snapshot.text);
  co_return answer;
}

}  // namespace clipboard_host::clipboard
