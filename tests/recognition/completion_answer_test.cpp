/*
 * Feeds answers of a completion service to completion_answer_reader and checks the text or error
 * that comes out. A reader takes the body in chunks through feed, whose result says whether it
 * wants more, and text() then gives the outcome. Readable answers without text give blank_answer;
 * those that are cut, too long, not JSON or of the wrong shape give unreadable_answer.
 */
#include "clipboard-host/recognition/completion_answer.hpp"

#include "clipboard-host/recognition/cloud_recognition_errc.hpp"
#include "tests/support/result_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace clipboard_host::recognition {
namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOkAndHolds;

// The chunk size must not be 0, or the loop would not advance. An empty body is not fed at all,
// and text() reports it as unreadable.
result<std::string> read_whole(std::string_view body, std::size_t chunk_size = 4096) {
  completion_answer_reader reader;
  for (std::size_t at = 0; at < body.size(); at += chunk_size) {
    // False only ends the feeding: the text may already be complete, or the value may be beyond
    // reading, and text() tells which.
    if (!reader.feed(body.substr(at, chunk_size))) break;
  }
  return reader.text();
}

// An answer with the given content, padded by a member before "choices" to `size` bytes.
std::string answer_of_size(std::size_t size) {
  const std::string head = R"({"id":")";
  const std::string tail = R"(","choices":[{"message":{"content":"ok"}}]})";
  // The fixed parts take 7 and 43 bytes, so a size of 60 gets 10 bytes of padding; a size under 50
  // would wrap the unsigned subtraction.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(CompletionAnswer, FindsTheFirstChoicesTextUntrimmed) {
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {R"({"choices":[{"index":0,"message":{"role":"assistant","content":"0012 金额"}}]})",
       "0012 金额"},
      {R"({"Choices":[{"MESSAGE":{"Content":"  line one\nline two \n"}}]})",
       "  line one\nline two \n"},
      {R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})",
       "first"},
      {R"({"choices":[{"message":{"content":"a"}}],"choices":[{"message":{"content":"b"}}]})", "b"},
      // Only the first value is read.
      {R"({"choices":[{"message":{"content":"ok"}}]} trailing {not json)", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_THAT(read_whole(c.body), IsOkAndHolds(c.text));
    // Chunks of one byte split keys, escapes and the UTF-8 sequences of the Chinese text, so the
    // reader has to carry its state across calls.
    EXPECT_THAT(read_whole(c.body, 1), IsOkAndHolds(c.text));
  }
}

// Missing, null or white-space content counts as blank, including U+3000 and U+00A0. A wrong type
// is unreadable even in a later choice whose text would not be used, as the message 7 shows.
TEST(CompletionAnswer, RefusesAnswersWithoutUsableText) {
  const struct {
    std::string body;
    cloud_recognition_errc error;
  } cases[] = {
      {R"({"choices":[]})", cloud_recognition_errc::blank_answer},
      {R"({"choices":null})", cloud_recognition_errc::blank_answer},
      {R"({"object":"chat.completion"})", cloud_recognition_errc::blank_answer},
      {R"({"choices":[{"message":null}]})", cloud_recognition_errc::blank_answer},
      {R"({"choices":[{"message":{"content":""}}]})", cloud_recognition_errc::blank_answer},
      {"{\"choices\":[{\"message\":{\"content\":\" \\t\\n\\u3000\\u00a0\"}}]}",
       cloud_recognition_errc::blank_answer},
      {"", cloud_recognition_errc::unreadable_answer},
      {"<html>Bad Gateway</html>", cloud_recognition_errc::unreadable_answer},
      {R"({"choices":[{"message":{"content":"cut)", cloud_recognition_errc::unreadable_answer},
      {R"([{"message":{"content":"x"}}])", cloud_recognition_errc::unreadable_answer},
      {R"({"choices":"x"})", cloud_recognition_errc::unreadable_answer},
      {R"({"choices":[{"message":{"content":["x"]}}]})", cloud_recognition_errc::unreadable_answer},
      {R"({"choices":[{"message":{"content":"x"}},{"message":7}]})",
       cloud_recognition_errc::unreadable_answer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_THAT(read_whole(c.body), HasError(c.error));
  }
}

TEST(CompletionAnswer, ReadsAtMostOneMebibyte) {
  EXPECT_THAT(read_whole(answer_of_size(max_answer_bytes)), IsOkAndHolds(std::string("ok")));
  // The value's closing brace is the last byte, so the limit falls before the value is complete.
  EXPECT_THAT(read_whole(answer_of_size(max_answer_bytes + 1)),
              HasError(cloud_recognition_errc::unreadable_answer));
}

TEST(CompletionAnswer, TakesTheRestOfTheBodyWithinTheLimit) {
  completion_answer_reader reader(64);
  EXPECT_TRUE(reader.feed(R"({"choices":[{"message":)"));
  EXPECT_TRUE(reader.feed(R"({"content":"done"}}]}  )"));
  EXPECT_TRUE(reader.feed("\n"));
  // The first three chunks hold 23, 23 and 1 bytes, 47 of the 64 allowed; 64 more pass the limit.
  // The value ended at byte 44, so its text stays usable.
  EXPECT_FALSE(reader.feed(std::string(64, ' ')));
  EXPECT_THAT(reader.text(), IsOkAndHolds(std::string("done")));
}

TEST(CompletionAnswer, WantsNoMoreOnceTheValueCannotBeRead) {
  completion_answer_reader reader;
  EXPECT_FALSE(reader.feed("<html>"));
  // The failure lasts: later chunks are refused too.
  EXPECT_FALSE(reader.feed("</html>"));
  EXPECT_THAT(reader.text(), HasError(cloud_recognition_errc::unreadable_answer));
}

}  // namespace
}  // namespace clipboard_host::recognition
