/*
 * Fixes how the settings of a cloud recognition request are judged. A body goes as JSON text
 * through parse into a value, and check_cloud_recognition_value turns that value into a
 * checked_request or one cloud_recognition_errc. The tests read the fields of an accepted request,
 * then judge a table of bodies that mostly differ from a valid one in a single member, and last
 * spoil several settings at once to see which error is given. Together they hold the checks to the
 * order endpoint, image, model, key.
 */
#include "clipboard-host/recognition/cloud_recognition_request.hpp"

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/recognition/cloud_recognition_errc.hpp"
#include "tests/support/cloud_recognition_value_check.hpp"
#include "tests/support/result_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <optional>
#include <ostream>
#include <string>

namespace clipboard_host::recognition {

// For the matchers' messages.
std::ostream& operator<<(std::ostream& out, const checked_request& checked) {
  // The key and the image are left out, so a failed match prints neither a key nor a long data
  // URL.
  return out << "endpoint " << checked.endpoint << ", model " << checked.model;
}

namespace {

namespace json = boost::json;

using clipboard_host::testing::HasError;
using clipboard_host::testing::IsOk;

constexpr const char* valid_base = "https://dashscope.aliyuncs.com/compatible-mode/v1";
constexpr const char* valid_image = "data:image/png;base64,iVBORw0KGgo=";

// A request body with valid settings, one member replaced.
std::string body_with(std::string_view key, json::value value) {
  json::object body{
      {"base", valid_base}, {"model", "qwen-vl-max"}, {"key", "sk-test"}, {"image", valid_image}};
  // Overwrites the member, or adds one when the name is new, so a misspelt name would leave the
  // four settings valid. A nullptr gives a member that is JSON null, not a missing one.
  body[key] = std::move(value);
  // Serializing escapes control characters, so the line feed in "qwen\n" survives the text and
  // reaches the check as a real line feed.
  return json::serialize(body);
}

// A body that does not parse fails the test without stopping it, and the caller goes on with a
// JSON null.
boost::json::value parse(std::string_view body) {
  auto value = core::read_first_json_value(body);
  EXPECT_THAT(value, IsOk());
  return value ? std::move(*value) : boost::json::value();
}

TEST(CloudRecognitionRequest, GivesEndpointModelKeyAndImage) {
  // The image is a view into the value, so the value must outlive the check's result.
  const auto body = parse(
      R"({"BASE":"https://ark.cn-beijing.volces.com/api/v3","Model":"doubao-vision",)"
      R"("model":"doubao-1.5-vision-pro","kEy":"sk-\u0001x","Image":"data:image/jpeg;base64,/9j/"})");
  const auto checked = testing::check_cloud_recognition_value(body);
  ASSERT_THAT(checked, IsOk());
  EXPECT_EQ(checked->endpoint, "https://ark.cn-beijing.volces.com/api/v3/chat/completions");
  // Member names match in any case. Of the two spellings of model the second wins here, being both
  // the later one and the one in exact case.
  EXPECT_EQ(checked->model, "doubao-1.5-vision-pro");
  // A control character other than the listed white space is left for the client to refuse.
  EXPECT_EQ(checked->key, "sk-\x01x");
  EXPECT_EQ(checked->image, "data:image/jpeg;base64,/9j/");
}

TEST(CloudRecognitionRequest, RefusesSettingsInTheirOrder) {
  // One letter and 159 dots make exactly 160 characters, the longest model accepted; the "x" added
  // further down makes 161, which is refused.
  const std::string model_160 = "m" + std::string(159, '.');
  const struct {
    std::string label;
    std::string body;
    // Empty when the body must be accepted.
    std::optional<cloud_recognition_errc> error;
  } cases[] = {
      {"valid", body_with("key", "sk-test"), std::nullopt},
      {"not an object", "[1,2]", cloud_recognition_errc::invalid_body},
      {"base of wrong type", body_with("base", 7), cloud_recognition_errc::invalid_body},
      {"image of wrong type", body_with("image", json::array{}),
       cloud_recognition_errc::invalid_body},
      {"null base", body_with("base", nullptr), cloud_recognition_errc::endpoint_refused},
      {"http base", body_with("base", "http://dashscope.aliyuncs.com/compatible-mode/v1"),
       cloud_recognition_errc::endpoint_refused},
      {"gif image", body_with("image", "data:image/gif;base64,R0lGOD"),
       cloud_recognition_errc::image_refused},
      {"upper-case type", body_with("image", "data:image/PNG;base64,iVBOR"),
       cloud_recognition_errc::image_refused},
      {"plain url image", body_with("image", "https://example.com/a.png"),
       cloud_recognition_errc::image_refused},
      {"null image", body_with("image", nullptr), cloud_recognition_errc::image_refused},
      {"jpeg image", body_with("image", "data:image/jpeg;base64,"), std::nullopt},
      {"model of 160", body_with("model", json::string(model_160)), std::nullopt},
      {"model of 161", body_with("model", json::string(model_160 + "x")),
       cloud_recognition_errc::model_refused},
      {"model with every allowed sign", body_with("model", "Qwen2.5/vl_7b:latest-1"), std::nullopt},
      {"model starting with '-'", body_with("model", "-qwen"),
       cloud_recognition_errc::model_refused},
      {"model with line feed", body_with("model", "qwen\n"), cloud_recognition_errc::model_refused},
      {"model with space", body_with("model", "qwen vl"), cloud_recognition_errc::model_refused},
      {"non-ASCII model", body_with("model", "qwen\xc3\xa9"),
       cloud_recognition_errc::model_refused},
      {"empty model", body_with("model", ""), cloud_recognition_errc::model_refused},
      {"key of 512 bytes", body_with("key", json::string(512, 'k')), std::nullopt},
      {"key of 513 bytes", body_with("key", json::string(513, 'k')),
       cloud_recognition_errc::key_refused},
      {"key with line feed", body_with("key", "sk-test\n"), cloud_recognition_errc::key_refused},
      {"key with carriage return", body_with("key", "sk-\rtest"),
       cloud_recognition_errc::key_refused},
      {"key with tab", body_with("key", "sk-\ttest"), cloud_recognition_errc::key_refused},
      {"key with space", body_with("key", "Bearer sk-test"), cloud_recognition_errc::key_refused},
      {"empty key", body_with("key", ""), cloud_recognition_errc::key_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto body = parse(c.body);
    if (c.error) {
      EXPECT_THAT(testing::check_cloud_recognition_value(body), HasError(*c.error));
    } else {
      EXPECT_THAT(testing::check_cloud_recognition_value(body), IsOk());
    }
  }
}

// Each row mends the first fault of the row before and keeps the later ones: all four settings are
// bad, then image, model and key, then model and key. Swapping two neighbouring checks would
// therefore change the error of a row.
TEST(CloudRecognitionRequest, ReportsTheFirstFailingCheck) {
  const struct {
    std::string body;
    cloud_recognition_errc error;
  } cases[] = {
      {R"({"base":"x","image":"x","model":"-","key":""})",
       cloud_recognition_errc::endpoint_refused},
      {R"({"base":"https://dashscope.aliyuncs.com/compatible-mode/v1","image":"x","model":"-",)"
       R"("key":""})",
       cloud_recognition_errc::image_refused},
      {R"({"base":"https://dashscope.aliyuncs.com/compatible-mode/v1",)"
       R"("image":"data:image/png;base64,","model":"-","key":""})",
       cloud_recognition_errc::model_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The parsed value is a temporary that lives until the matcher has run, which is enough
    // because no view into it is kept.
    EXPECT_THAT(testing::check_cloud_recognition_value(parse(c.body)), HasError(c.error));
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
