// Rewrites unpaired \u surrogate escapes in a JSON byte stream to \uFFFD before the parser sees
// them, because the JSON parser rejects them while our texts decode them to U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace clipboard_host::core {

// Works chunk by chunk and never changes the length of the stream, so byte counts and limits
// taken on the input hold for the output. Only escapes inside strings are touched; anything
// malformed is passed on unchanged for the parser to reject.
class json_surrogate_repair {
 public:
  // Appends the repaired form of `chunk` to `out`. Up to 11 bytes of an escape that is not yet
  // decided may be held back until the next call.
  void repair(std::string_view chunk, std::string& out);

  // Appends whatever is held back, unchanged (the input ended inside a string).
  void flush(std::string& out);

 private:
  enum class state { outside, in_string, escape, hex };

  void step(char c, std::string& out);
  void finish_escape(std::string& out);
  void release_high(std::string& out);

  state state_ = state::outside;
  // Bytes not yet written: a complete high-surrogate escape (when high_pending_) followed by
  // the escape being read.
  std::string held_;
  bool high_pending_ = false;
  unsigned hex_value_ = 0;
  unsigned hex_digits_ = 0;
};

}  // namespace clipboard_host::core
