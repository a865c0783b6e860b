// The local recognition route: the real PP-OCR recognizer for the answers, the refusals and the
// page's hang-up during inference, and a recognizer held open by the test for the one-at-a-time
// slot. The refusals are called in memory; the rest go over real loopback sockets.
#include "clipboard-host/recognition/recognize_image_locally.hpp"

#include "clipboard-host/core/base64.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "tests/recognition/local_recognition_fixture.hpp"
#include "tests/recognition/recognised_text_comparison.hpp"
#include "tests/support/memory_body.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/system/errc.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace clipboard_host::recognition {
namespace {

using answer = boost::beast::http::response<boost::beast::http::string_body>;
using testing::normalised;
using testing::render_screenshot;

constexpr auto wait_limit = std::chrono::seconds(30);
// Recognition runs on one thread and CI machines are loaded: its answers get longer.
constexpr auto answer_limit = std::chrono::seconds(180);

std::string image_body(std::string_view type, std::string_view bytes) {
  return R"({"image":"data:image/)" + std::string(type) + ";base64," + core::base64_encode(bytes) +
         R"("})";
}

// A server whose only route is the local recognition route.
class local_route_server {
 public:
  explicit local_route_server(std::shared_ptr<local_recognizer> recognizer)
      : route_(std::move(recognizer)) {
    EXPECT_TRUE(server_.listen("127.0.0.1", 0));
    server_.start(route_);
  }

  std::string request_for(std::string_view body) const {
    return "POST /0123456789abcdef0123456789abcdef/ocr-local HTTP/1.1\r\nHost: " +
           server_.address_text() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
  }

  // The answer, waited for as long as a recognition on a loaded machine may take.
  answer post(std::string_view body) {
    clipboard_host::testing::server_connection connection(server_.port());
    connection.send(request_for(body));
    auto got = connection.read_answer(answer_limit);
    if (!got) {
      ADD_FAILURE() << "no answer within " << answer_limit.count() << " s";
      return {};
    }
    return std::move(*got);
  }

  unsigned short port() const { return server_.port(); }

 private:
  recognizeImageLocally route_;
  server::http_server server_;
};

void expect_refusal(const answer& got, unsigned status, std::string_view text) {
  EXPECT_EQ(got.result_int(), status);
  EXPECT_EQ(got.body(), std::string(text) + "\n");
  EXPECT_EQ(got[boost::beast::http::field::content_type], "text/plain; charset=utf-8");
}

// The route's answer to the page's POST of `body`, called in memory.
server::response answer_in_memory(std::shared_ptr<local_recognizer> recognizer, std::string body) {
  clipboard_host::testing::memory_body stream(std::move(body), 64 * 1024);
  return clipboard_host::testing::call(
      recognizeImageLocally(std::move(recognizer)),
      clipboard_host::testing::make_request(boost::beast::http::verb::post,
                                            "/0123456789abcdef0123456789abcdef/ocr-local",
                                            "127.0.0.1:1", {"Content-Type: application/json"}),
      stream);
}

void expect_refusal(const server::response& got, unsigned status, std::string_view text) {
  EXPECT_EQ(static_cast<unsigned>(got.status), status);
  EXPECT_EQ(got.body, std::string(text) + "\n");
  EXPECT_EQ(got.headers[boost::beast::http::field::content_type], "text/plain; charset=utf-8");
}

class RecognizeImageLocally : public ::testing::Test {
 protected:
  std::string render(const std::vector<std::string>& lines, testing::render_options options = {}) {
    return render_screenshot(scratch_.path(), lines, std::move(options));
  }
  std::filesystem::path scratch_path() const { return scratch_.path(); }

  // The recognizer of the build's staged files, shared by the tests of this program so that its
  // models load once.
  static std::shared_ptr<local_recognizer> engine() {
    // The product's 20 s deadline would make the answers depend on the machine's speed; the
    // deadline has a test of its own.
    static const auto shared = make_local_recognizer(
        {.files_folder = testing::ocr_files_folder(), .deadline = answer_limit});
    return shared;
  }

 private:
  clipboard_host::testing::scratch_directory scratch_;
};

// The text of a 200 answer, failing the test on any other.
std::string text_of(const answer& got) {
  EXPECT_EQ(got.result_int(), 200u) << got.body();
  EXPECT_EQ(got[boost::beast::http::field::content_type], "application/json; charset=utf-8");
  EXPECT_TRUE(got.body().ends_with("}\n"));
  const auto json = boost::json::parse(got.body());
  if (!json.is_object() || json.as_object().size() != 1 || !json.at("text").is_string()) {
    ADD_FAILURE() << "not {\"text\": ...}: " << got.body();
    return {};
  }
  return std::string(json.at("text").as_string());
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST_F(RecognizeImageLocally, ReadsScreenshotsOfEveryThemeAndFormat) {
  const std::vector<std::string> chat{"陈静",
                                      "装修公司报价740元，包括水电和瓷砖。",
                                      "Lily 陈 15:25",
                                      "订单号是DD20260211-2522，麻烦查一下物流。",
                                      "刚才的电话会议我没听清楚",
                                      "Nothing uploaded"};
  const struct {
    std::string_view name;
    testing::render_options options;
  } cases[] = {
      {"light", {}},
      {"dark mode", {.theme = "dark"}},
      {"coloured bubbles and grey labels", {.theme = "bubbles"}},
      {"14 px text", {.font_size = 14}},
      {"JPEG of quality 75", {.theme = "bubbles", .jpeg_quality = 75}},
  };
  local_route_server server(engine());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool jpeg = c.options.jpeg_quality != 0;
    const std::string text =
        text_of(server.post(image_body(jpeg ? "jpeg" : "png", render(chat, c.options))));
    // Full- and half-width punctuation may vary; the words may not.
    EXPECT_LE(testing::character_error_rate(text, joined(chat)), testing::screenshot_error_bound)
        << text;
  }
}

TEST_F(RecognizeImageLocally, KeepsTheFullWidthPunctuationThatEndsALine) {
  // A trailing comma or full stop is a few faint strokes at the bottom of an empty cell, which
  // the detector's box can leave out. A phone's screen repeats the lines down its height.
  const std::vector<std::string> chat{"我先重启一下看看。", "这次年会的预算是3,840元，",
                                      "刚才的电话会议我没听清楚，", "效果很明显。",
                                      "分支是feature/login-53。"};
  const struct {
    std::string_view name;
    testing::render_options options;
  } cases[] = {
      {"14 px", {.font_size = 14}},
      {"16 px in bubbles", {.font_size = 16, .theme = "bubbles"}},
      {"phone, 44 px in bubbles", {.font_size = 44, .canvas = "1080x2400", .theme = "bubbles"}},
      {"phone, 48 px dark JPEG",
       {.font_size = 48, .canvas = "1080x2400", .theme = "dark", .jpeg_quality = 85}},
  };
  std::set<std::string> expected;
  for (const auto& line : chat) expected.insert(testing::normalised(line));
  local_route_server server(engine());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool jpeg = c.options.jpeg_quality != 0;
    const auto got = testing::lines_of(
        text_of(server.post(image_body(jpeg ? "jpeg" : "png", render(chat, c.options)))));
    EXPECT_GE(got.size(), chat.size());
    for (const auto& line : got) EXPECT_TRUE(expected.contains(testing::normalised(line))) << line;
  }
}

TEST_F(RecognizeImageLocally, ReadsATallScreenshotWholeOrInStripsAsItsTextAllows) {
  // A phone's text, drawn at two or three times its size, is found on one reduced copy of the
  // whole screenshot (on a long capture, on strips of one); small text on a picture as tall is
  // looked for again in strips. Either way every line comes out once.
  const std::vector<std::string> chat{"周末去爬山吗？天气预报说", "是晴天。订单号是",
                                      "DD20261022-4830，麻烦帮", "忙查一下物流。", "昨天 9:23"};
  const struct {
    std::string_view name;
    testing::render_options options;
  } cases[] = {
      {"phone, 44 px", {.font_size = 44, .canvas = "1080x2400"}},
      {"phone, 40 px dark JPEG",
       {.font_size = 40, .canvas = "1080x2400", .theme = "dark", .jpeg_quality = 85}},
      {"14 px on a phone's height", {.font_size = 14, .canvas = "1080x2400"}},
      {"12 px grey on a phone's height", {.font_size = 12, .canvas = "1080x2400", .theme = "dim"}},
      {"a tall window, 18 px", {.font_size = 18, .canvas = "750x1500"}},
      // Too long for one copy: a first look in strips of a reduced copy, or all strips.
      {"a long capture, 44 px", {.font_size = 44, .canvas = "1080x8000"}},
      {"16 px on a long capture's height", {.font_size = 16, .canvas = "1080x4000"}},
  };
  local_route_server server(engine());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int height = std::stoi(c.options.canvas.substr(c.options.canvas.find('x') + 1));
    const int size = c.options.font_size;
    // As the renderer lays them out: a margin of one size, a line every two.
    const std::size_t rows = static_cast<std::size_t>((height - 2 * size) / (2 * size));
    std::vector<std::string> expected;
    for (std::size_t row = 0; row < rows; ++row) expected.push_back(chat[row % chat.size()]);
    const bool jpeg = c.options.jpeg_quality != 0;
    const std::string text =
        text_of(server.post(image_body(jpeg ? "jpeg" : "png", render(chat, c.options))));
    EXPECT_EQ(testing::lines_of(text).size(), rows) << text;
    EXPECT_LE(testing::character_error_rate(text, joined(expected)),
              testing::screenshot_error_bound)
        << text;
  }
}

TEST_F(RecognizeImageLocally, ReadsSideBySidePanelsOnePanelAfterTheOther) {
  const std::vector<std::string> left{"左边窗口第一行", "左边窗口第二行", "左边窗口第三行",
                                      "左边窗口第四行"};
  const std::vector<std::string> right{"右边对话甲", "右边对话乙", "右边对话丙", "右边对话丁"};
  std::vector<std::string> lines = left;
  lines.push_back("||");
  lines.insert(lines.end(), right.begin(), right.end());
  local_route_server server(engine());
  const auto got = testing::lines_of(text_of(server.post(image_body("png", render(lines)))));
  std::vector<std::string> expected = left;
  expected.insert(expected.end(), right.begin(), right.end());
  EXPECT_EQ(got, expected);
}

TEST_F(RecognizeImageLocally, ReadsEveryLineOfALongScreenshotOnceInOrder) {
  // 1080 x 8000 at 40 px: (8000 - 2 * 40) / 80 = 99 rows, each different, read in strips that
  // overlap.
  std::vector<std::string> lines;
  for (int row = 1; row <= 99; ++row) {
    lines.push_back("第" + std::to_string(row) + "条 No." + std::to_string(row * 7));
  }
  local_route_server server(engine());
  const auto got = testing::lines_of(text_of(
      server.post(image_body("png", render(lines, {.font_size = 40, .canvas = "1080x8000"})))));
  std::vector<std::string> normalised_got;
  for (const auto& line : got) normalised_got.push_back(testing::normalised(line));
  std::vector<std::string> expected;
  for (const auto& line : lines) expected.push_back(testing::normalised(line));
  EXPECT_EQ(normalised_got, expected);
}

TEST_F(RecognizeImageLocally, ReadsEveryLineOfAWideScreenshotOnceInOrder) {
  // A wide screenshot is detected in overlapping columns: its small text must not be shrunk past
  // reading, and a line across the columns, or ending where they overlap, must come out once and
  // whole.
  std::vector<std::string> small;
  // (1080 - 2 * 10) / 20 = 53 rows, each different, of 10 px grey: halved to fit the model's
  // input they fade away.
  for (int row = 1; row <= 53; ++row) {
    small.push_back("第" + std::to_string(row) + "行小字 No." + std::to_string(row * 13));
  }
  // (400 - 2 * 32) / 64 = 5 rows at 32 px, about 1,770, 870, 1,090, 330 and 1,380 px long: the
  // columns of a 2,000 px screenshot overlap from about 840 to 1,160.
  const std::vector<std::string> across{
      "第一行很长的消息，从左边一直写到右边，跨过两块之间的重叠部分，"
      "No.1，再继续写满这一行，后面还有好几个字才到头",
      "第二行写到中间附近为止，刚好停在两块重叠的地方，No.2",
      "第三行也很长，超过两块重叠部分的宽度，No.3，要读成完整的一行不能断", "第四行比较短，No.4",
      "第五行同样从头写到尾，两块各看到一部分，拼起来才是一整行，No.5，不能读两遍也不能漏掉"};
  const struct {
    std::string_view name;
    const std::vector<std::string>& lines;
    testing::render_options options;
  } cases[] = {
      {"10 px grey text on a 1920 x 1080 dark screen",
       small,
       {.font_size = 10, .canvas = "1920x1080", .theme = "dim"}},
      {"lines longer than the columns' overlap", across, {.font_size = 32, .canvas = "2000x400"}},
  };
  local_route_server server(engine());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = text_of(server.post(image_body("png", render(c.lines, c.options))));
    EXPECT_EQ(testing::lines_of(text).size(), c.lines.size()) << text;
    EXPECT_LE(testing::character_error_rate(text, joined(c.lines)), 0.02) << text;
  }
}

TEST_F(RecognizeImageLocally, RefusesWhatItCannotOrShouldNotDecode) {
  const std::string png = render({"本机识别"});
  const std::string jpeg = render({"本机识别"}, {.jpeg_quality = 80});
  std::string corrupt_jpeg = jpeg;
  // The entropy-coded data garbled after the headers.
  for (std::size_t i = jpeg.size() / 2; i < jpeg.size() - 2; ++i) corrupt_jpeg[i] = '\xff';
  const std::string& huge = testing::huge_blank_png(scratch_path());
  // 6,000 x 5,000: each side allowed, 30 megapixels not.
  const std::string many_pixels = render({" "}, {.canvas = "6000x5000", .bilevel = true});
  const std::string wide = render({" "}, {.canvas = "10001x40", .bilevel = true});
  const std::string gif = "GIF89a\x10\x00\x10\x00\x80\x00\x00";
  const std::string bmp = std::string("BM") + std::string(60, '\0');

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
      {"gif", image_body("gif", gif), 400, "图片无效"},
      {"gif bytes called png", image_body("png", gif), 400, "图片无效"},
      {"bmp", image_body("bmp", bmp), 400, "图片无效"},
      {"bmp bytes called png", image_body("png", bmp), 400, "图片无效"},
      {"truncated png", image_body("png", png.substr(0, png.size() * 2 / 3)), 400, "图片无效"},
      {"png header only", image_body("png", png.substr(0, 40)), 400, "图片无效"},
      {"corrupt jpeg", image_body("jpeg", corrupt_jpeg), 400, "图片无效"},
      {"20,000 x 20,000 png", image_body("png", huge), 400, "图片太大"},
      {"10,001 pixels wide", image_body("png", wide), 400, "图片太大"},
      {"30 megapixels", image_body("png", many_pixels), 400, "图片太大"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    expect_refusal(answer_in_memory(engine(), c.body), c.status, c.text);
  }
}

TEST_F(RecognizeImageLocally, SaysWhenTheEngineFilesAreMissing) {
  clipboard_host::testing::scratch_directory empty;
  local_route_server server(make_local_recognizer({.files_folder = empty.path()}));
  expect_refusal(server.post(image_body("png", render({"语言"}))), 503, "本机文字识别不可用");

  // The library without its models is no better.
  std::filesystem::copy_file(testing::ocr_files_folder() / ocr_manifest::onnxruntime_library,
                             empty.path() / ocr_manifest::onnxruntime_library);
  expect_refusal(server.post(image_body("png", render({"模型"}))), 503, "本机文字识别不可用");
}

TEST_F(RecognizeImageLocally, AnswersFailureWhenTheRecognizerPassesItsDeadline) {
  local_route_server server(make_local_recognizer(
      {.files_folder = testing::ocr_files_folder(), .deadline = std::chrono::milliseconds(0)}));
  expect_refusal(server.post(image_body("png", render({"超时了"}))), 502, "本机文字识别失败");
}

// The real recognizer, with each recognition's start and outcome told to the test.
class observed_recognizer final : public local_recognizer {
 public:
  explicit observed_recognizer(std::shared_ptr<local_recognizer> inner)
      : inner_(std::move(inner)) {}

  result<std::string> recognize(std::string_view image,
                                const core::cancel_token& cancelled) override {
    {
      std::lock_guard lock(mutex_);
      ++started_;
      changed_.notify_all();
    }
    auto text = inner_->recognize(image, cancelled);
    std::lock_guard lock(mutex_);
    outcomes_.push_back(text ? error_code() : text.error());
    changed_.notify_all();
    return text;
  }

  bool wait_until_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait_limit, [&] { return started_ >= count; });
  }
  // The outcome of recognition `index` (from 0) once it has ended, or nothing at the deadline.
  std::optional<error_code> wait_for_outcome(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait_limit, [&] { return outcomes_.size() > index; })) {
      return std::nullopt;
    }
    return outcomes_[index];
  }

 private:
  std::shared_ptr<local_recognizer> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t started_ = 0;
  std::vector<error_code> outcomes_;
};

TEST_F(RecognizeImageLocally, EndsTheRunningInferenceWhenThePageHangsUpAndFreesTheSlot) {
  auto recognizer = std::make_shared<observed_recognizer>(engine());
  local_route_server server(recognizer);
  // Loaded first, so that the hang-up below finds the models running.
  const std::string small = render({"先加载"});
  EXPECT_EQ(text_of(server.post(image_body("png", small))), "先加载");
  ASSERT_TRUE(recognizer->wait_for_outcome(0));

  std::vector<std::string> lines;
  for (int row = 1; row <= 150; ++row) lines.push_back("很长的截图第" + std::to_string(row) + "行");
  const std::string long_body = image_body("png", render(lines, {.canvas = "1080x6000"}));
  {
    clipboard_host::testing::server_connection page(server.port());
    page.send(server.request_for(long_body));
    ASSERT_TRUE(recognizer->wait_until_started(2));
    page.close();
  }
  const auto outcome = recognizer->wait_for_outcome(1);
  ASSERT_TRUE(outcome) << "the hung-up recognition had not ended within the wait";
  EXPECT_EQ(*outcome, local_recognition_errc::failed);
  // The slot is freed when the route's coroutine has seen the outcome, just after: the next
  // request may still find it taken, but not for long.
  const auto until = std::chrono::steady_clock::now() + wait_limit;
  answer next = server.post(image_body("png", small));
  while (next.result_int() == 503 && std::chrono::steady_clock::now() < until) {
    next = server.post(image_body("png", small));
  }
  EXPECT_EQ(text_of(next), "先加载");
}

// Holds each recognition until the test releases it or the request is cancelled.
class held_recognizer final : public local_recognizer {
 public:
  result<std::string> recognize(std::string_view, const core::cancel_token& cancelled) override {
    // Registered before our lock is taken and dropped after it is released: the token runs its
    // callbacks under its own lock, and the callback takes ours.
    const auto registration = cancelled.on_cancel([this] {
      std::lock_guard inner(mutex_);
      saw_cancel_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait_for(lock, wait_limit, [this] { return released_ || saw_cancel_; });
    if (saw_cancel_) return local_recognition_errc::failed;
    return std::string("held");
  }

  bool wait_until_started(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait_limit, [&] { return started_ >= count; });
  }
  bool wait_until_cancelled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait_limit, [&] { return saw_cancel_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
  bool saw_cancel_ = false;
};

TEST_F(RecognizeImageLocally, RunsOneRecognitionAtATimeAndRefusesTheNextAtOnce) {
  auto recognizer = std::make_shared<held_recognizer>();
  local_route_server server(recognizer);
  const std::string body = image_body("png", "\x89PNG");

  clipboard_host::testing::server_connection first(server.port());
  first.send(server.request_for(body));
  ASSERT_TRUE(recognizer->wait_until_started(1));
  expect_refusal(server.post(body), 503, "本机文字识别正忙");
  // The slot is asked for before the body is read: what the body holds does not matter.
  expect_refusal(server.post(R"({"image":"x"})"), 503, "本机文字识别正忙");
  EXPECT_EQ(recognizer->started(), 1);
  {
    // Uploads that would hold memory while they last are refused without their bodies being
    // read: one that waits for "100 Continue" gets none, one whose body is still arriving is
    // answered long before its announced end.
    const std::string announced =
        "{\"image\":\"data:image/png;base64," + std::string(8 * 1024 * 1024 - 40, 'A') + "\"}";
    std::string head = server.request_for(announced);
    head.resize(head.find("\r\n\r\n") + 2);
    const struct {
      std::string_view name;
      std::string bytes;
    } uploads[] = {
        {"waits for 100 Continue", head + "Expect: 100-continue\r\n\r\n"},
        {"half sent", head + "\r\n" + announced.substr(0, 512 * 1024)},
    };
    for (const auto& upload : uploads) {
      SCOPED_TRACE(upload.name);
      clipboard_host::testing::server_connection page(server.port());
      page.send(upload.bytes);
      const auto refused = page.read_answer(wait_limit);
      ASSERT_TRUE(refused);
      expect_refusal(*refused, 503, "本机文字识别正忙");
    }
  }

  recognizer->release();
  const auto done = first.read_answer(wait_limit);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->result_int(), 200u);
  EXPECT_EQ(done->body(), "{\"text\":\"held\"}\n");
  // The slot is free again.
  EXPECT_EQ(server.post(body).body(), "{\"text\":\"held\"}\n");
}

TEST_F(RecognizeImageLocally, CancelsTheRecognitionWhenThePageHangsUp) {
  auto recognizer = std::make_shared<held_recognizer>();
  local_route_server server(recognizer);
  const std::string body = image_body("png", "\x89PNG");
  {
    clipboard_host::testing::server_connection page(server.port());
    page.send(server.request_for(body));
    ASSERT_TRUE(recognizer->wait_until_started(1));
    page.close();
  }
  EXPECT_TRUE(recognizer->wait_until_cancelled());
}

// A recognizer that fails in a way the route does not know.
class failing_recognizer final : public local_recognizer {
 public:
  result<std::string> recognize(std::string_view, const core::cancel_token&) override {
    return boost::system::errc::make_error_code(boost::system::errc::state_not_recoverable);
  }
};

TEST_F(RecognizeImageLocally, AnswersAnUnforeseenFailureWithTheServersOwnError) {
  expect_refusal(
      answer_in_memory(std::make_shared<failing_recognizer>(), image_body("png", "\x89PNG")), 500,
      "500 Internal Server Error");
}

}  // namespace
}  // namespace clipboard_host::recognition
