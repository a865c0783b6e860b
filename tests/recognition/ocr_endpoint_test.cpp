#include "clipboard-host/recognition/ocr_endpoint.hpp"

#include <gtest/gtest.h>

#include <string>

namespace clipboard_host::recognition {
namespace {

constexpr const char* dashscope =
    "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions";
constexpr const char* ark = "https://ark.cn-beijing.volces.com/api/v3/chat/completions";
constexpr const char* refused = "";

TEST(OcrEndpoint, AcceptsOnlyTheAllowedEndpointsInTheirCanonicalForm) {
  const struct {
    std::string base;
    std::string endpoint;
  } cases[] = {
      // The three spellings of an allowed path.
      {"https://dashscope.aliyuncs.com/compatible-mode/v1", dashscope},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1/", dashscope},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", dashscope},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions/", dashscope},
      // Paths that are not the prefix: one trailing '/' only, compared in escaped form.
      {"https://dashscope.aliyuncs.com", refused},
      {"https://dashscope.aliyuncs.com/", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1//", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions//", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode%2Fv1", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/%76%31", refused},
      {"https://dashscope.aliyuncs.com//compatible-mode/v1", refused},
      {"https://dashscope.aliyuncs.com/api/v3", refused},
      // Each entry has its own prefix.
      {"https://ark.cn-beijing.volces.com/api/v3", ark},
      {"https://ark.cn-beijing.volces.com/api/v3/chat/completions/", ark},
      {"https://ark.cn-beijing.volces.com/compatible-mode/v1", refused},
      {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1",
       "https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions"},
      // Scheme: https only, in any case.
      {"http://dashscope.aliyuncs.com/compatible-mode/v1", refused},
      {"HTTPS://dashscope.aliyuncs.com/compatible-mode/v1", dashscope},
      {"hTtPs://dashscope.aliyuncs.com/compatible-mode/v1", dashscope},
      {"wss://dashscope.aliyuncs.com/compatible-mode/v1", refused},
      // No port, user information, query or fragment text; an empty port or bare '#' is fine.
      {"https://dashscope.aliyuncs.com:443/compatible-mode/v1", refused},
      {"https://dashscope.aliyuncs.com:8443/compatible-mode/v1", refused},
      {"https://dashscope.aliyuncs.com:/compatible-mode/v1", dashscope},
      {"https://user:secret@dashscope.aliyuncs.com/compatible-mode/v1", refused},
      {"https://@dashscope.aliyuncs.com/compatible-mode/v1", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1?region=cn", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1?", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1#top", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1#", dashscope},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1/#", dashscope},
      // Hosts compare exactly.
      {"https://DASHSCOPE.ALIYUNCS.COM/compatible-mode/v1", refused},
      {"https://dashscope.aliyuncs.com./compatible-mode/v1", refused},
      {"https://dashscope%2Ealiyuncs.com/compatible-mode/v1", refused},
      {"https://dashscope.aliyuncs.com.example.com/compatible-mode/v1", refused},
      {"https://example.com/dashscope.aliyuncs.com/compatible-mode/v1", refused},
      {"https://[::1]/compatible-mode/v1", refused},
      // The workspace pattern matches the whole host, lower case only.
      {"https://ws-a1b2-c3.cn-hangzhou.maas.aliyuncs.com/compatible-mode/v1",
       "https://ws-a1b2-c3.cn-hangzhou.maas.aliyuncs.com/compatible-mode/v1/chat/completions"},
      {"https://ws-abc.cn-beijing.maas.aliyuncs.com/api/v3", refused},
      {"https://ws-aBc.cn-hangzhou.maas.aliyuncs.com/compatible-mode/v1", refused},
      {"https://ws-a_b.cn-hangzhou.maas.aliyuncs.com/compatible-mode/v1", refused},
      {"https://ws-abc.cn-.maas.aliyuncs.com/compatible-mode/v1", refused},
      {"https://ws-.cn-hangzhou.maas.aliyuncs.com/compatible-mode/v1", refused},
      {"https://ws-abc.us-east.maas.aliyuncs.com/compatible-mode/v1", refused},
      {"https://xws-abc.cn-hangzhou.maas.aliyuncs.com/compatible-mode/v1", refused},
      {"https://ws-abc.cn-hangzhou.maas.aliyuncs.com.example.com/compatible-mode/v1", refused},
      {"https://ws-abc.cn-hangzhou.maas.aliyuncs.com:443/compatible-mode/v1", refused},
      // Not a URL at all.
      {"", refused},
      {"dashscope.aliyuncs.com/compatible-mode/v1", refused},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1\n", refused},
      {"https://dashscope.aliyuncs.com/compatible mode/v1", refused},
      {"https:dashscope.aliyuncs.com/compatible-mode/v1", refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(ocrEndpoint(c.base), c.endpoint);
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
