// The recognition route with a proxy that WinHTTP cannot use: the cloud is out of reach, which
// is a network failure for the page, not a refusal of its settings. Nothing leaves the machine:
// the client gives up before it connects anywhere.
#include <gtest/gtest.h>

#include <string>

#include "clipboard-host/recognition/recognize_image.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "tests/support/server_connection.hpp"

namespace clipboard_host::recognition {
namespace {

constexpr std::string_view request_body =
    R"({"base":"https://dashscope.aliyuncs.com/compatible-mode/v1","model":"qwen-vl-max",)"
    R"("key":"sk-0123456789abcdef","image":"data:image/png;base64,iVBORw0KGgo="})";

TEST(RecognizeImageWin, AProxyWinhttpCannotUseMeansTheCloudCannotBeReached) {
  const char* proxies[] = {
      "socks5://127.0.0.1:1080",
      "https://127.0.0.1:3128",
      // A value without a scheme reads as http:// and is then no URL.
      "not a proxy",
      "http://",
      // Credentials that are not UTF-8 once percent-decoded.
      "http://%FF%FE:secret@127.0.0.1:3128",
      "http://user:%C3@127.0.0.1:3128",
  };
  for (const char* proxy : proxies) {
    SCOPED_TRACE(proxy);
    net::proxy_settings settings;
    settings.proxy = proxy;
    const recognizeImage route(settings);
    server::http_server server;
    ASSERT_TRUE(server.listen("127.0.0.1", 0));
    server.start(route);
    const auto answer = testing::exchange(
        server.port(), "POST /ocr HTTP/1.1\r\nHost: " + server.address_text() +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(request_body.size()) + "\r\n\r\n" +
                           std::string(request_body));
    EXPECT_EQ(answer.result_int(), 502);
    EXPECT_EQ(answer.body(), "无法连接云端识别，请检查网络\n");
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
