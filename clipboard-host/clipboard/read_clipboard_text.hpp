// `readClipboardText`, the route P + "text": answers the text that `clipboardText` reads with the
// clipboard's sequence number, and refuses when the clipboard changed while it was read.
#pragma once

#include "clipboard-host/platform/clipboard.hpp"
#include "clipboard-host/server/request.hpp"
#include "clipboard-host/server/request_body.hpp"
#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace clipboard_host::clipboard {

inline constexpr std::string_view unavailable_text = "Clipboard unavailable";
inline constexpr std::string_view sequence_header = "X-Clipboard-Sequence";

struct sequenced_text {
  std::string text;
  std::uint32_t sequence = 0;
};

// The clipboard's text as the route answers it, with the sequence number it had throughout the
// read. Blocks. Errors: platform::clipboard_errc, clipboard_text_errc::changed_during_read.
result<sequenced_text> read_unchanged_text(platform::clipboard_backend& backend);

class readClipboardText {
 public:
  explicit readClipboardText(std::shared_ptr<platform::clipboard_backend> backend);

  // 200 with the text as "text/plain; charset=utf-8", and the sequence number in
  // X-Clipboard-Sequence when it is not 0; 503 "Clipboard unavailable" when the read failed or
  // the sequence number changed across it.
  boost::asio::awaitable<server::response> operator()(const server::request& req,
                                                      server::request_body& body) const;

  // Every failure of the route and its answer.
  static const server::refusal_table& refusals();

 private:
  std::shared_ptr<platform::clipboard_backend> backend_;
};

}  // namespace clipboard_host::clipboard
