#include "clipboard-host/clipboard/read_clipboard_text.hpp"

#include "clipboard-host/clipboard/clipboard_text.hpp"
#include "clipboard-host/clipboard/clipboard_text_errc.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace clipboard_host::clipboard {
namespace {

namespace http = server::http;

}  // namespace

result<sequenced_text> read_unchanged_text(platform::clipboard_backend& backend) {
  const std::uint32_t before = backend.sequence_number();
  auto text = clipboardText(backend);
  const std::uint32_t after = backend.sequence_number();
  if (!text) return text.error();
  if (before != after) return clipboard_text_errc::changed_during_read;
  return sequenced_text{std::move(*text), before};
}

const server::refusal_table& readClipboardText::refusals() {
  // A change during the read and every failure of the reader answer the same: the reader's
  // own reasons (the platform's, open-ended) never leave the process.
  static const server::refusal_table table{{{clipboard_text_errc::changed_during_read,
                                             http::status::service_unavailable, unavailable_text}},
                                           {http::status::service_unavailable, unavailable_text}};
  return table;
}

readClipboardText::readClipboardText(std::shared_ptr<platform::clipboard_backend> backend)
    : backend_(std::move(backend)) {}

boost::asio::awaitable<server::response> readClipboardText::operator()(
    const server::request&, server::request_body& body) const {
  // All three steps wait on the system (an X11 owner may take its time), so they run on a
  // thread of their own; the clipboard is opened and closed within the one read on it.
  // The read is bounded by the platform's own time limit, so a dropped request needs no
  // cancellation here.
  auto read = [backend = backend_.get()] { return read_unchanged_text(*backend); };
  auto read_text = co_await server::run_blocking(body, read);
  if (!read_text) co_return refusals().answer(read_text.error());
  server::response answer;
  answer.headers.set(http::field::content_type, "text/plain; charset=utf-8");
  if (read_text->sequence != 0) {
    answer.headers.set(sequence_header, std::to_string(read_text->sequence));
  }
  answer.body = std::move(read_text->text);
  co_return answer;
}

}  // namespace clipboard_host::clipboard
