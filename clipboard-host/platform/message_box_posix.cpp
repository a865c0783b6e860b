/*
 * Writes caption and text as separate lines by explicit length, since a string_view need not end
 * in a zero.
 */
#include "clipboard-host/platform/message_box.hpp"

#include <cstdio>

namespace clipboard_host::platform {

void show_error_box(std::string_view caption, std::string_view text) {
  std::fwrite(caption.data(), 1, caption.size(), stderr);
  std::fputc('\n', stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace clipboard_host::platform
