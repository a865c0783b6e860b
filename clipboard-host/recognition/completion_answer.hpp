// Reads a chat-completions answer as it arrives and finds the transcribed text in it.
#pragma once

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// Only this much of an answer is read.
inline constexpr std::size_t max_answer_bytes = 1024 * 1024;

class completion_answer_reader {
 public:
  explicit completion_answer_reader(std::size_t limit = max_answer_bytes);

  // Takes the next piece of the answer body. Returns false once no more is wanted: the first
  // JSON value cannot be read, or more than the limit has arrived. What follows a complete
  // value is taken and ignored, so that the connection ends cleanly and can be reused.
  bool feed(std::string_view chunk);

  // The content of the first choice's message, untrimmed. Errors:
  // cloud_recognition_errc::unreadable_answer (not JSON, no end within the limit, a member of the
  // wrong type), cloud_recognition_errc::blank_answer (no choice, or the content is empty after
  // trimming white space).
  result<std::string> text();

 private:
  core::json_value_reader reader_;
  std::size_t limit_;
  std::size_t received_ = 0;
  bool value_ended_ = false;
  bool failed_ = false;
};

}  // namespace clipboard_host::recognition
