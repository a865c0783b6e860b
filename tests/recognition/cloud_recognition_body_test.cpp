#include "clipboard-host/recognition/cloud_recognition_body.hpp"

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/recognition/cloud_recognition_errc.hpp"
#include "clipboard-host/recognition/completion_body.hpp"
#include "tests/support/cloud_recognition_value_check.hpp"
#include "tests/support/result_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace clipboard_host::recognition {

// For the matchers' messages.
std::ostream& operator<<(std::ostream& out, const prepared_request& prepared) {
  return out << "endpoint " << prepared.endpoint << ", body of " << prepared.body.text().size()
             << " bytes";
}

namespace {

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOk;

constexpr std::size_t limit = 1 << 20;

// Reads `body` in chunks of `chunk_size` bytes through the streaming reader.
result<prepared_request> read_streamed(std::string_view body, std::size_t chunk_size) {
  cloud_recognition_body_reader reader(limit, body.size());
  for (std::size_t at = 0; at < body.size(); at += chunk_size) {
    auto done = reader.feed(body.substr(at, chunk_size));
    if (!done) return done.error();
    if (*done) break;
  }
  return reader.finish();
}

// What reading the body as a value, checking it and writing the outgoing body gives.
struct expected_outcome {
  error_code error;
  std::string endpoint;
  std::string key;
  std::string body;
};

expected_outcome read_as_value(std::string_view body) {
  auto value = core::read_first_json_value(body, limit);
  if (!value) return {make_error_code(cloud_recognition_errc::invalid_body), {}, {}, {}};
  auto checked = testing::check_cloud_recognition_value(*value);
  if (!checked) return {checked.error(), {}, {}, {}};
  return {
      {}, checked->endpoint, checked->key, write_completion_body(checked->model, checked->image)};
}

constexpr std::string_view settings =
    R"("base":"https://dashscope.aliyuncs.com/compatible-mode/v1","model":"qwen-vl-max","key":"sk-1")";

std::string with_settings(std::string_view members) {
  return "{" + std::string(settings) + "," + std::string(members) + "}";
}

TEST(CloudRecognitionBody, StreamedReadingMatchesReadingTheValueForEveryChunking) {
  const std::string image = "data:image/png;base64,iVBORw0KGgo" + std::string(300, 'A') + "=";
  const std::string bodies[] = {
      with_settings(R"("image":")" + image + "\""),
      // The image before the model: the part before the image is written last.
      R"({"image":")" + image + R"(",)" + std::string(settings) + "}",
      // Escapes, split UTF-8, invalid UTF-8, unpaired surrogates, separators, HTML characters.
      with_settings("\"image\":\"data:image/png;base64,\\u00e9\\ud800x\xe4\xbd\xa0\xe2\x80\xa8<&>"
                    "\\\"\\\\\\n\xe4\xbd\xff\xc3\\u2029\xf0\x9f\x98\x80\""),
      // Later keys win whatever their case; a null leaves the field as it was.
      with_settings(R"("image":"data:image/gif;base64,R0","Image":")" + image + "\""),
      with_settings(R"("Image":")" + image + R"(","image":"x","image":null)"),
      with_settings(R"("IMAGE":"x","image":")" + image + R"(","IMAGE":null)"),
      with_settings(R"("image":")" + image + R"(","model":"qwen-vl-plus","MODEL":null)"),
      // Nested members and unknown keys are ignored; a repeated key of the wrong type fails
      // only when it is the last of its spelling.
      with_settings(R"("other":{"image":5,"key":[1]},"image":")" + image + "\""),
      with_settings(R"("image":5,"image":")" + image + "\""),
      with_settings(R"("image":")" + image + R"(","image":5)"),
      with_settings(R"("image":5,"Image":")" + image + "\""),
      with_settings(R"("key":{},"image":")" + image + "\""),
      // Refusals in their order, and bodies that are not a record.
      with_settings(R"("image":"data:image/gif;base64,R0")"),
      R"({"base":"https://example.com/v1","model":"-x","image":")" + image + R"("})",
      with_settings(R"("image":")" + image + R"(","key":"")"),
      with_settings(R"("image":")" + image + R"(")") + " trailing text is not read",
      R"(["image"])",
      R"("text")",
      with_settings(R"("image":")" + image),
      R"({"image":)",
      "",
  };
  for (const auto& body : bodies) {
    const auto expected = read_as_value(body);
    for (const std::size_t chunk_size :
         {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64), body.size() + 1}) {
      SCOPED_TRACE(body + " in chunks of " + std::to_string(chunk_size));
      const auto streamed = read_streamed(body, chunk_size);
      if (expected.error) {
        ASSERT_FALSE(streamed.has_value());
        EXPECT_EQ(streamed.error(), expected.error) << streamed.error().message();
        continue;
      }
      ASSERT_THAT(streamed, IsOk());
      EXPECT_EQ(streamed->endpoint, expected.endpoint);
      EXPECT_EQ(streamed->key, expected.key);
      EXPECT_EQ(streamed->body.text(), expected.body);
    }
  }
}

TEST(CloudRecognitionBody, ValueBeyondTheLimitIsAnInvalidBody) {
  const std::string body =
      with_settings(R"("image":"data:image/png;base64,)" + std::string(limit, 'A') + "\"");
  EXPECT_THAT(read_streamed(body, 64 * 1024), HasError(cloud_recognition_errc::invalid_body));
}

TEST(CompletionBody, HoldsTheImageOnceWhatEverTheModelsLength) {
  const std::string image = "data:image/png;base64," + std::string(1000, 'A');
  for (const std::size_t model_length : {std::size_t(1), max_model_bytes, max_model_bytes + 40}) {
    SCOPED_TRACE(model_length);
    const std::string model(model_length, 'm');
    const std::string body = write_completion_body(model, image);
    EXPECT_TRUE(body.starts_with(R"({"model":")" + model + R"(","stream":false,)")) << body;
    EXPECT_TRUE(body.ends_with(R"("}]}]})")) << body;
    EXPECT_NE(body.find("\"url\":\"" + image + "\"}}"), std::string::npos);
    EXPECT_TRUE(core::is_single_json_value(body));
  }
}

// A peer may announce 8 MiB and send nothing: room is taken as the bytes arrive, never ahead.
TEST(CompletionBody, ReservesRoomAsTheImageArrivesNotAsAnnounced) {
  constexpr std::size_t announced = 8 << 20;
  completion_body_builder builder(announced);
  EXPECT_LT(builder.reserved(), 64u * 1024);
  const std::size_t index = builder.begin_image();
  builder.append_image("data:image/png;base64,");
  const std::string piece(16 * 1024, 'A');
  std::size_t sent = 0;
  for (; sent < 256 * 1024; sent += piece.size()) builder.append_image(piece);
  EXPECT_LE(builder.reserved(), 2 * sent + 4096);
  for (; sent < announced - 64 * 1024; sent += piece.size()) builder.append_image(piece);
  EXPECT_LE(builder.reserved(), 2 * sent + 4096);
  builder.end_image();
  EXPECT_EQ(builder.written_image(index).size(), sent + 22);
}

}  // namespace
}  // namespace clipboard_host::recognition
