// How much an 8 MiB image costs in the recognition route on top of the cloud call itself: the
// added latency (route versus the same call made directly) and the growth of the process's
// peak resident memory during one recognition. Both talk to a local HTTPS stand-in of the
// cloud through a CONNECT proxy, as the route does in production.
//
// Usage: recognition_bench [runs]   (Linux: reads /proc/self/status, resets the peak through
// /proc/self/clear_refs)
#include "clipboard-host/net/http_client.hpp"
#include "clipboard-host/recognition/cloud_call.hpp"
#include "clipboard-host/recognition/completion_body.hpp"
#include "clipboard-host/recognition/recognize_image.hpp"
#include "clipboard-host/server/http_server.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"
#include "tests/support/standin_process.hpp"
#include "tests/support/test_certificates.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
namespace recognition = clipboard_host::recognition;
namespace testing = clipboard_host::testing;
using clock_type = std::chrono::steady_clock;

// The host in this address is also the name the test certificate is made for and the start of the
// direct call's URL, so the three have to change together.
constexpr const char* base = "https://dashscope.aliyuncs.com/compatible-mode/v1";
constexpr const char* model = "qwen-vl-max";
constexpr const char* key = "sk-bench";

// A /proc/self/status field in KiB, or -1.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon is part of the match, so a longer field name that merely begins with this one is
    // passed over. strtol then skips the padding before the number and stops at the unit after it.
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Writing 5 sets the kernel's VmHWM back to the current resident size. The explicit flush makes
// the write happen here, so a refusal shows in the result instead of being lost when the stream
// closes.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 4 samples pick index 2. The list must not be empty, which holds here because runs is at
// least 1.
double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class Call>
double time_ms(Call call) {
  const auto start = clock_type::now();
  call();
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

int fail(const char* what) {
  std::fprintf(stderr, "recognition_bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that and negative counts to 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  testing::scratch_directory scratch;
  const auto certificates =
      testing::make_test_certificates(scratch.path(), {"dashscope.aliyuncs.com"});
  if (!certificates) return fail("openssl failed");
  const std::string answer = R"({"choices":[{"message":{"content":"bench"}}]})";
  auto cloud = testing::standin_process::start(
      testing::standin_directory() / "http_standin.py",
      {"--scenario", json::serialize(json::object{{"status", 200}, {"body", answer}}), "--tls-cert",
       certificates->server_cert.string(), "--tls-key", certificates->server_key.string()});
  if (!cloud) return fail("cloud stand-in did not start");
  auto proxy = testing::standin_process::start(
      testing::standin_directory() / "connect_proxy.py",
      {"--connect-to", "127.0.0.1:" + std::to_string(cloud->port())});
  if (!proxy) return fail("proxy did not start");

  clipboard_host::net::proxy_settings via_proxy;
  via_proxy.proxy = "http://127.0.0.1:" + std::to_string(proxy->port());

  // The largest request the route takes: an image that fills the 8 MiB body.
  const std::string settings_head = std::string(R"({"base":")") + base + R"(","model":")" + model +
                                    R"(","key":")" + key + R"(","image":")";
  const std::string settings_tail = "\"}";
  std::string image = "data:image/png;base64,";
  // Sizes the filler so that head, image and tail add up to exactly max_request_bytes.
  // image.size() here is still the 22 characters of the data prefix, since the arguments are
  // evaluated before append changes the string.
  image.append(
      recognition::max_request_bytes - settings_head.size() - image.size() - settings_tail.size(),
      'A');
  const std::string body = settings_head + image + settings_tail;

  // The cloud call alone, as the route makes it.
  const clipboard_host::net::http_client direct_client(
      recognition::cloud_client_options(via_proxy, certificates->ca_file.string()));
  recognition::cloud_request direct{
      "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions",
      key,
      {recognition::write_completion_body(model, image)}};
  std::vector<double> direct_ms;
  // Runs one round more than asked, because round 0 is not recorded: 7 runs make 8 calls and 7
  // samples.
  for (int i = 0; i <= runs; ++i) {
    bool ok = false;
    const double ms =
        time_ms([&] { ok = recognition::call_cloud(direct_client, direct, {}).has_value(); });
    if (!ok) return fail("direct call failed");
    if (i > 0) direct_ms.push_back(ms);  // the first one opens the connection
  }
  // Drops the direct call's body, which carries the image, so it is not held during the route's
  // measurements.
  direct.body = {};

  clipboard_host::server::http_server server;
  // Port 0 lets the system pick a free port, so the address and port are read from the server only
  // after this call.
  if (!server.listen("127.0.0.1", 0)) return fail("listen failed");
  server.start(recognition::recognizeImage(via_proxy, certificates->ca_file.string()));
  const std::string request =
      "POST /ocr HTTP/1.1\r\nHost: " + server.address_text() +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;

  // Peak growth of the first recognition, measured before the allocator has kept anything.
  const bool peak_reset = reset_peak();
  // Read after the reset and after the request text is built, so the request itself belongs to the
  // baseline and not to the growth.
  const long rss_before = status_kib("VmRSS");
  unsigned status = 0;
  double first_ms =
      time_ms([&] { status = testing::exchange(server.port(), request).result_int(); });
  // Taken before the repeated runs so that it covers one recognition. Server and test client share
  // this process, so the client's own buffers count too.
  const long peak_after = status_kib("VmHWM");
  if (status != 200) return fail("route did not answer 200");

  // The first exchange is kept out of these samples, as the first direct call was, so both medians
  // describe calls after the connection was opened.
  std::vector<double> route_ms;
  for (int i = 0; i < runs; ++i) {
    route_ms.push_back(
        time_ms([&] { status = testing::exchange(server.port(), request).result_int(); }));
    if (status != 200) return fail("route did not answer 200");
  }
  server.close();

  // This is the length of the data URL text, prefix included, not of a decoded picture.
  const double image_mib = static_cast<double>(image.size()) / (1024.0 * 1024.0);
  std::printf("image: %.2f MiB in a request body of %zu bytes; %d runs each\n", image_mib,
              body.size(), runs);
  std::printf("cloud call alone (median):  %8.1f ms\n", median_ms(direct_ms));
  std::printf("through the route (median): %8.1f ms (first, new connection: %.1f ms)\n",
              median_ms(route_ms), first_ms);
  // A difference of two medians, not of paired calls, so noise can make it negative when the route
  // adds little.
  std::printf("added by the route:         %8.1f ms\n", median_ms(route_ms) - median_ms(direct_ms));
  // status_kib returns -1 when a field is missing, and without the reset VmHWM could still show an
  // earlier peak.
  if (peak_reset && rss_before >= 0 && peak_after >= 0) {
    const double growth_mib = static_cast<double>(peak_after - rss_before) / 1024.0;
    std::printf("peak RSS growth, one recognition: %.1f MiB (%.2f x the image)\n", growth_mib,
                growth_mib / image_mib);
  } else {
    std::printf("peak RSS growth: not measurable here\n");
  }
  return 0;
}
