/*
 * Parses the cloud's answer while it arrives and then takes the first choice's message text out of
 * it. feed() runs once per chunk and passes it to the JSON reader; text() comes after the last
 * chunk, ends that reader and decodes its value.
 */
#include "clipboard-host/recognition/completion_answer.hpp"

#include "clipboard-host/core/json_record_decoder.hpp"
#include "clipboard-host/core/text.hpp"
#include "clipboard-host/recognition/cloud_recognition_errc.hpp"

#include <utility>
#include <vector>

namespace clipboard_host::recognition {
namespace {

// The parts of the answer that are relied on; the service's other keys are ignored.
struct completion_message {
  std::string Content;
};
struct completion_choice {
  completion_message Message;
};
struct completion_answer {
  std::vector<completion_choice> Choices;
};

// The inner records come first: objects in one source file are initialised in order of definition,
// and each outer record is built from the one before it.
const core::json_record<completion_message> message_json{
    {"content", &completion_message::Content},
};
const core::json_record<completion_choice> choice_json{
    {"message", &completion_choice::Message, message_json},
};
const core::json_record<completion_answer> answer_json{
    {"choices", &completion_answer::Choices, choice_json},
};

}  // namespace

completion_answer_reader::completion_answer_reader(std::size_t limit)
    : reader_(limit), limit_(limit) {}

bool completion_answer_reader::feed(std::string_view chunk) {
  // Counted even after the value has ended, so ignored trailing bytes still use up the limit.
  received_ += chunk.size();
  if (!value_ended_ && !failed_) {
    const auto ended = reader_.feed(chunk);
    failed_ = !ended;
    // The result is dereferenced only when it holds no error.
    value_ended_ = ended && *ended;
  }
  return !failed_ && received_ <= limit_;
}

result<std::string> completion_answer_reader::text() {
  const auto value = reader_.finish();
  if (!value) return cloud_recognition_errc::unreadable_answer;
  auto answer = core::decode_record(*value, answer_json);
  if (!answer) return cloud_recognition_errc::unreadable_answer;
  // Must precede front(), which is undefined on an empty vector.
  if (answer->Choices.empty()) return cloud_recognition_errc::blank_answer;
  std::string& content = answer->Choices.front().Message.Content;
  if (core::is_blank(content)) return cloud_recognition_errc::blank_answer;
  // content is a reference, so without the move the text would be copied.
  return std::move(content);
}

}  // namespace clipboard_host::recognition
