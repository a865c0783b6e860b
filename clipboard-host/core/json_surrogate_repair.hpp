// Rewrites unpaired \u surrogate escapes in a JSON byte stream to \uFFFD before the parser sees
// them, because the JSON parser rejects them while our texts decode them to U+FFFD. Built for
// long bodies: it looks only at backslashes and copies nothing when nothing needs rewriting.
#pragma once

#include <string>
#include <string_view>

namespace clipboard_host::core {

// Works chunk by chunk and never changes the length of the stream, so byte counts and limits
// taken on the input hold for the output. A backslash is only valid inside a string, and an
// escape is always a backslash and one character, so the scan needs no other state than an
// escape that a chunk boundary splits. Anything malformed passes unchanged for the parser to
// refuse.
class json_surrogate_repair {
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

}  // namespace clipboard_host::core
