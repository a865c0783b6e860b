// The local recognition route over real loopback sockets: the real Tesseract recognizer for the
// answers, and a recognizer held open by the test for the one-at-a-time slot and the page's
// hang-up.
#include "clipboard-host/recognition/local_recognition_route.hpp"

#include "clipboard-host/core/base64.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/tesseract_recognizer.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "tests/recognition/local_recognition_fixture.hpp"
#include "tests/support/loopback_client.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace clipboard_host::recognition {
namespace {

using answer = boost::beast::http::response<boost::beast::http::string_body>;
using testing::normalised;
using testing::render_screenshot;

// Bounds the waits on another thread. A wait ends as soon as its condition holds, so only a
// failing run takes this long.
constexpr auto wait_limit = std::chrono::seconds(30);

// Nothing compares the type with the bytes, so a test can send plain text as a PNG. Base64 needs
// no escaping in JSON, which is why joining strings is enough.
std::string image_body(std::string_view type, std::string_view bytes) {
  return R"({"image":"data:image/)" + std::string(type) + ";base64," + core::base64_encode(bytes) +
         R"("})";
}

// A server whose only route is the local recognition route.
class local_route_server {
 public:
  explicit local_route_server(std::shared_ptr<local_recognizer> recognizer)
      : route_(std::move(recognizer)) {
    // Port 0 lets the system pick a free port, so tests running side by side do not collide;
    // request_for and port() read the chosen one back from the server.
    EXPECT_TRUE(server_.listen("127.0.0.1", 0));
    server_.start(route_);
  }

  // The whole request as text, so that a test can also send it over a connection that it holds
  // itself. Content-Length counts bytes, not characters.
  std::string request_for(std::string_view body) const {
    return "POST /0123456789abcdef0123456789abcdef/ocr-local HTTP/1.1\r\nHost: " +
           server_.address_text() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
  }

  // Returns only once the answer is there. A test that must act while a recognition is still
  // running sends request_for over its own loopback_client instead.
  answer post(std::string_view body) {
    return clipboard_host::testing::exchange(server_.port(), request_for(body));
  }

  unsigned short port() const { return server_.port(); }

 private:
  // Declared before server_, so it is built first and destroyed last, and the server never
  // outlives the route it was started with.
  local_recognition_route route_;
  server::http_server server_;
};

// The route ends its message with a line feed, which is added here so that the callers pass the
// bare words.
void expect_refusal(const answer& got, unsigned status, std::string_view text) {
  EXPECT_EQ(got.result_int(), status);
  EXPECT_EQ(got.body(), std::string(text) + "\n");
  EXPECT_EQ(got[boost::beast::http::field::content_type], "text/plain; charset=utf-8");
}

class LocalRecognitionRoute : public ::testing::Test {
 protected:
  std::string render(const std::vector<std::string>& lines, testing::render_options options = {}) {
    return render_screenshot(scratch_.path(), lines, std::move(options));
  }
  std::filesystem::path scratch_path() const { return scratch_.path(); }

 private:
  clipboard_host::testing::scratch_directory scratch_;
};

TEST_F(LocalRecognitionRoute, AnswersTheTextAndEveryRefusalInWords) {
  const std::string png = render({"本机识别", "Nothing uploaded"});
  local_route_server server(std::make_shared<tesseract_recognizer>(local_recognizer_options{}));

  const auto got = server.post(image_body("png", png));
  // Stops here on a refusal and prints its words, since the lines below need a JSON body.
  ASSERT_EQ(got.result_int(), 200u) << got.body();
  EXPECT_EQ(got[boost::beast::http::field::content_type], "application/json; charset=utf-8");
  ASSERT_TRUE(got.body().ends_with("}\n"));
  const auto json = boost::json::parse(got.body());
  ASSERT_TRUE(json.is_object() && json.as_object().size() == 1 && json.at("text").is_string());
  // The two drawn lines are compared as one run of text: "Nothing uploaded" is expected without
  // its space, and no break is expected after the Chinese line.
  EXPECT_EQ(normalised(json.at("text").as_string()), "本机识别Nothinguploaded");

  // Both this picture and the truncated one are sent as PNG data, but the answers differ: size has
  // its own words, while a picture cut to two thirds counts as invalid.
  const std::string& huge = testing::huge_blank_png(scratch_path());
  const struct {
    std::string_view name;
    std::string body;
    unsigned status;
    std::string_view text;
  } refusals[] = {
      {"not json", "{\"image\":", 400, "图片无效"},
      {"no image", R"({"picture":"data:image/png;base64,AAAA"})", 400, "图片无效"},
      {"not a data url", R"({"image":"https://example.com/a.png"})", 400, "图片无效"},
      {"data url of text", image_body("png", "just some text"), 400, "图片无效"},
      {"text type", R"({"image":"data:text/plain;base64,aGVsbG8="})", 400, "图片无效"},
      {"not base64", R"({"image":"data:image/png;base64,#notbase64#"})", 400, "图片无效"},
      {"truncated png", image_body("png", png.substr(0, png.size() * 2 / 3)), 400, "图片无效"},
      {"20,000 x 20,000 png", image_body("png", huge), 400, "图片太大"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    expect_refusal(server.post(c.body), c.status, c.text);
  }
}

TEST_F(LocalRecognitionRoute, SaysWhenNoRecognizerOrLanguageIsInstalled) {
  clipboard_host::testing::scratch_directory empty;
  // The folder exists but holds no language data. Building the recognizer and starting the server
  // still succeed; the lack shows only in the answer to a request, as 503.
  local_route_server server(std::make_shared<tesseract_recognizer>(
      local_recognizer_options{.language_folder = empty.path().string() + "/"}));
  expect_refusal(server.post(image_body("png", render({"语言"}))), 503, "本机文字识别不可用");
}

TEST_F(LocalRecognitionRoute, AnswersFailureWhenTheRecognizerPassesItsDeadline) {
  // A deadline of zero has passed as soon as the work begins, so the outcome does not depend on
  // the machine's speed. The answer is 502, unlike the 503 for a recognizer that cannot run at
  // all.
  local_route_server server(std::make_shared<tesseract_recognizer>(
      local_recognizer_options{.deadline = std::chrono::milliseconds(0)}));
  expect_refusal(server.post(image_body("png", render({"超时了"}))), 502, "本机文字识别失败");
}

// Holds each recognition until the test releases it or the request is cancelled.
class held_recognizer final : public local_recognizer {
 public:
  // Ignores the picture, counts the start and then blocks the calling thread. Release,
  // cancellation or wait_limit ends the wait; the result of the wait is not looked at, so running
  // out of time without a cancellation also gives "held".
  result<std::string> recognize(std::string_view, const core::cancel_token& cancelled) override {
    // Registered before our lock is taken and dropped after it is released: the token runs its
    // callbacks under its own lock, and the callback takes ours.
    const auto registration = cancelled.on_cancel([this] {
      std::lock_guard inner(mutex_);
      // Set under the mutex, so that a waiter cannot check its condition, miss this change and
      // then sleep through the notification.
      saw_cancel_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait_for(lock, wait_limit, [this] { return released_ || saw_cancel_; });
    if (saw_cancel_) return local_errc::failed;
    return std::string("held");
  }

  bool wait_until_started(int count) {
    std::unique_lock lock(mutex_);
    // The count only grows, so a start that came before this call is seen at once. False means
    // that wait_limit ran out.
    return changed_.wait_for(lock, wait_limit, [&] { return started_ >= count; });
  }
  bool wait_until_cancelled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait_limit, [&] { return saw_cancel_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Stays set, so a later recognition passes straight through without another release.
    released_ = true;
    changed_.notify_all();
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  // Shared by waits for a start, a release and a cancellation, possibly on different threads. That
  // is why changes are announced with notify_all: notify_one could wake a thread whose condition
  // still does not hold.
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
  bool saw_cancel_ = false;
};

TEST_F(LocalRecognitionRoute, RunsOneRecognitionAtATimeAndRefusesTheNextAtOnce) {
  auto recognizer = std::make_shared<held_recognizer>();
  local_route_server server(recognizer);
  const std::string body = image_body("gif", "GIF89a");

  clipboard_host::testing::loopback_client first(server.port());
  first.send(server.request_for(body));
  ASSERT_TRUE(recognizer->wait_until_started(1));
  expect_refusal(server.post(body), 503, "本机文字识别正忙");
  // An invalid body is judged before the slot is asked for.
  expect_refusal(server.post(R"({"image":"x"})"), 400, "图片无效");
  EXPECT_EQ(recognizer->started(), 1);

  recognizer->release();
  const auto done = first.read_answer(wait_limit);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->result_int(), 200u);
  EXPECT_EQ(done->body(), "{\"text\":\"held\"}\n");
  // The slot is free again.
  EXPECT_EQ(server.post(body).body(), "{\"text\":\"held\"}\n");
}

TEST_F(LocalRecognitionRoute, CancelsTheRecognitionWhenThePageHangsUp) {
  // The test keeps its own pointer beside the route's, so it can watch the recognizer while a
  // request is inside it.
  auto recognizer = std::make_shared<held_recognizer>();
  local_route_server server(recognizer);
  const std::string body = image_body("png", "\x89PNG");
  {
    clipboard_host::testing::loopback_client page(server.port());
    page.send(server.request_for(body));
    // Hanging up only after the start makes sure that a running recognition is cancelled, not a
    // request that has yet to reach the recognizer.
    ASSERT_TRUE(recognizer->wait_until_started(1));
    page.close();
  }
  // Nothing calls release here, so the cancellation is what frees the recognizer early; without it
  // this wait would return false after wait_limit.
  EXPECT_TRUE(recognizer->wait_until_cancelled());
}

}  // namespace
}  // namespace clipboard_host::recognition
