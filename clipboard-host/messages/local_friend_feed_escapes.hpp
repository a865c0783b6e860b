// Prepares the feed service's answer for the JSON parser, which refuses unpaired \u surrogate
// escapes that our texts read as U+FFFD. Built for long answers: it looks only at backslashes.
#pragma once

#include <string>
#include <string_view>

namespace clipboard_host::messages {

// Rewrites each \u escape of an unpaired surrogate to \uFFFD, chunk by chunk, without changing
// the stream's length. A backslash is only valid inside a string, and an escape is always a
// backslash and one character, so the scan needs no other state than an escape that a chunk
// boundary splits. Anything malformed passes unchanged for the parser to refuse.
class surrogate_escape_repair {
 public:
  // The bytes to parse for `chunk`: the chunk itself when nothing needed rewriting (no copy),
  // else a view of an internal buffer valid until the next call. Up to 11 bytes of an escape
  // that cannot be decided yet are held back and come out in front of the next chunk.
  std::string_view repair(std::string_view chunk);

  // The held-back bytes at the end of the input, with a lone complete escape rewritten.
  std::string_view flush();

 private:
  std::string_view scan(std::string_view bytes, bool at_end);

  std::string held_;
  std::string buffer_;
};

}  // namespace clipboard_host::messages
