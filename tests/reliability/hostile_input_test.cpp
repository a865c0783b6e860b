// Hostile requests against the real executable: foreign hosts and origins, wrong tokens, path
// tricks, oversized and malformed bodies. Each gets its route's answer, the process survives,
// and nothing outside the file catalogue is ever served.
#include "tests/reliability/raw_socket.hpp"
#include "tests/reliability/running_host.hpp"

#include <gmock/gmock.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

// SetUp writes this text into each planted file and run() searches each answer for it, so a leak
// shows up even when the status is the expected one.
constexpr std::string_view secret = "SECRET-MARKER-7f3a";
constexpr std::string_view not_found = "404 page not found\n";

// One request as the exact bytes to send, with the answer it must get. An empty body field only
// switches off the exact comparison; it does not demand an empty answer.
struct raw_case {
  std::string name;
  std::string request;
  unsigned status;
  // Checked when not empty.
  std::string body;
};

class HostileInput : public running_host {
 protected:
  void SetUp() override {
    running_host::SetUp();
    // Files beside and above the install folder that a path trick might reach.
    for (const auto& file :
         {install().install_folder() / "secret.txt", install().root() / "secret.txt",
          install().install_folder() / "engine" / "secret.js"}) {
      // An ofstream does not create missing folders, so the parent has to exist first; a folder
      // that is already there is no error.
      fs::create_directories(file.parent_path());
      // The temporary stream closes at the end of the statement, so the marker is on disk before a
      // test sends its first request.
      std::ofstream(file) << secret;
    }
  }

  // Sends the cases in order and uses EXPECT rather than ASSERT, so one wrong answer does not hide
  // the results of the cases after it. The trace adds the case name to each failure.
  void run(const std::vector<raw_case>& cases) const {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto answer = send(c.request);
      EXPECT_EQ(answer.result_int(), c.status);
      if (!c.body.empty()) {
        EXPECT_EQ(answer.body(), c.body);
      }
      // These two checks hold for each case, also where the status is 200 or no body is given: an
      // answer may show neither a planted file nor the token.
      EXPECT_THAT(answer.body(), Not(HasSubstr(secret)));
      EXPECT_THAT(answer.body(), Not(HasSubstr(token())));
    }
    // Still serving after all of them.
    EXPECT_EQ(send(get(route("health"))).result_int(), 200);
  }
};

// The requests ask for the health route with a correct path, so the host they name decides the
// answer. Two Host headers give 400 in either order. In absolute form the target's host outranks
// the header: a foreign target with our Host gets 404, our target with a foreign Host gets 200.
TEST_F(HostileInput, ForeignHostsAreRefused) {
  const std::string port_text = std::to_string(port());
  const auto with_host = [&](std::string_view value) {
    return "GET " + route("health") + " HTTP/1.1\r\nHost: " + std::string(value) +
           "\r\nConnection: close\r\n\r\n";
  };
  run({
      {"rebinding name", with_host("attacker.example:" + port_text), 404, std::string(not_found)},
      {"localhost", with_host("localhost:" + port_text), 404, std::string(not_found)},
      {"no port", with_host("127.0.0.1"), 404, std::string(not_found)},
      {"trailing dot", with_host("127.0.0.1.:" + port_text), 404, std::string(not_found)},
      {"other port", with_host("127.0.0.1:1"), 404, std::string(not_found)},
      {"hexadecimal address", with_host("0x7f000001:" + port_text), 404, std::string(not_found)},
      {"ipv6 loopback", with_host("[::1]:" + port_text), 404, std::string(not_found)},
      {"trailing space", with_host(host() + " x"), 404, ""},
      {"two Host headers, ours first",
       "GET " + route("health") + " HTTP/1.1\r\nHost: " + host() +
           "\r\nHost: attacker.example\r\nConnection: close\r\n\r\n",
       400, ""},
      {"two Host headers, ours last",
       "GET " + route("health") + " HTTP/1.1\r\nHost: attacker.example\r\nHost: " + host() +
           "\r\nConnection: close\r\n\r\n",
       400, ""},
      {"absolute form naming another host",
       "GET http://attacker.example" + route("health") + " HTTP/1.1\r\nHost: " + host() +
           "\r\nConnection: close\r\n\r\n",
       404, std::string(not_found)},
      {"absolute form naming another port",
       "GET http://127.0.0.1:1" + route("health") + " HTTP/1.1\r\nHost: " + host() +
           "\r\nConnection: close\r\n\r\n",
       404, std::string(not_found)},
      {"absolute form naming us",
       "GET http://" + host() + route("health") +
           " HTTP/1.1\r\nHost: attacker.example\r\n"
           "Connection: close\r\n\r\n",
       200, "Brindova desktop"},
  });
}

// A refusal proves a rule only if the rest of the request is right, so where a route needs two
// headers each case spoils one and keeps the other valid.
TEST_F(HostileInput, ForeignOriginsAndFetchSitesAreRefused) {
  // The headers go in as they stand, so each needs its own CRLF, or the next header would run into
  // it. Content-Length 2 matches the body {}.
  const auto post = [&](std::string_view word, std::string_view headers) {
    return "POST " + route(word) + " HTTP/1.1\r\nHost: " + host() + "\r\n" + std::string(headers) +
           "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
  };
  const std::string ours = "Origin: http://" + host() + "\r\n";
  std::vector<raw_case> cases;
  // These routes want both our exact Origin and Sec-Fetch-Site: same-origin. The list holds C
  // strings; taking each as std::string is what lets word + ": ..." join them.
  for (const std::string word : {"wechat-notifications", "local-friend-feed"}) {
    cases.push_back(
        {word + ": foreign origin",
         post(word, "Origin: http://attacker.example\r\nSec-Fetch-Site: same-origin\r\n"), 404,
         std::string(not_found)});
    cases.push_back({word + ": null origin",
                     post(word, "Origin: null\r\nSec-Fetch-Site: same-origin\r\n"), 404,
                     std::string(not_found)});
    // Host and port are ours here and only the scheme differs, which already makes it another
    // origin.
    cases.push_back(
        {word + ": https origin",
         post(word, "Origin: https://" + host() + "\r\nSec-Fetch-Site: same-origin\r\n"), 404,
         std::string(not_found)});
    cases.push_back({word + ": no origin", post(word, "Sec-Fetch-Site: same-origin\r\n"), 404,
                     std::string(not_found)});
    cases.push_back({word + ": cross-site", post(word, ours + "Sec-Fetch-Site: cross-site\r\n"),
                     404, std::string(not_found)});
    cases.push_back({word + ": same-site", post(word, ours + "Sec-Fetch-Site: same-site\r\n"), 404,
                     std::string(not_found)});
    cases.push_back({word + ": no fetch site", post(word, ours), 404, std::string(not_found)});
    // The value is compared with case: Same-Origin is refused where same-origin would pass.
    cases.push_back({word + ": fetch site in other case",
                     post(word, ours + "Sec-Fetch-Site: Same-Origin\r\n"), 404,
                     std::string(not_found)});
  }
  // For these routes the Origin is the header under test. The foreign one comes with a valid
  // Sec-Fetch-Site, which must not make up for it.
  for (const std::string word : {"ocr", "ocr-local"}) {
    cases.push_back(
        {word + ": foreign origin",
         post(word, "Origin: http://attacker.example\r\nSec-Fetch-Site: same-origin\r\n"), 404,
         std::string(not_found)});
    cases.push_back({word + ": no origin", post(word, ""), 404, std::string(not_found)});
  }
  // These GET routes are judged by Sec-Fetch-Site, and no Origin is sent. Browsers send "none" for
  // an address typed by the user, and that is refused too.
  for (const std::string word : {"text", "ping"}) {
    cases.push_back({word + ": no fetch site", get(route(word)), 404, std::string(not_found)});
    cases.push_back({word + ": cross-site", get(route(word), "Sec-Fetch-Site: cross-site\r\n"), 404,
                     std::string(not_found)});
    cases.push_back({word + ": none", get(route(word), "Sec-Fetch-Site: none\r\n"), 404,
                     std::string(not_found)});
  }
  run(cases);
}

TEST_F(HostileInput, WrongOrPartialTokensAreRefused) {
  std::string upper = token();
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string flipped = token();
  // The new first character always differs from the old one: a leading 0 becomes 1, and anything
  // else becomes 0.
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  // Near misses of the right prefix: the token cut to 31 characters, one character too long, one
  // character changed, and the exact token behind or before extra slashes, dots or segments. The
  // last ones fail if the server tidies up a path before comparing it.
  const std::vector<std::string> prefixes = {"/" + token().substr(0, 31) + "/",
                                             "/" + token() + "0/",
                                             "/" + flipped + "/",
                                             "/" + upper + "/",
                                             "//" + token() + "/",
                                             "/" + token() + "//",
                                             "/" + token() + "/./",
                                             "/x/" + token() + "/",
                                             "/%" + token() + "/"};
  std::vector<raw_case> cases;
  for (const auto& prefix : prefixes) {
    // The ping request below carries a valid Sec-Fetch-Site because ping answers 404 without one;
    // the token is then the only thing left to refuse.
    cases.push_back({prefix + "health", get(prefix + "health"), 404, ""});
    cases.push_back(
        {prefix + "ping", get(prefix + "ping", "Sec-Fetch-Site: same-origin\r\n"), 404, ""});
  }
  run(cases);
}

TEST_F(HostileInput, PathTricksNeverLeaveTheCatalogue) {
  // The encoded targets hide dots and separators: %2e is a dot, %2f a slash, %5c a backslash, and
  // %c0%ae an overlong UTF-8 form of the dot. /secret.txt and /engine/secret.js use no trick at
  // all, so their 404 shows that lying on disk is not enough to be served.
  const struct {
    std::string target;
    // 400 marks a target holding a raw character the server does not accept, such as a backslash
    // or #. 404 marks one that is accepted but names nothing served. A trick inside the query
    // changes nothing, so that row gets 200.
    unsigned status;
  } cases[] = {
      {"/../secret.txt", 404},
      {"/index.html/../secret.txt", 404},
      {"/%2e%2e/secret.txt", 404},
      {"/%2E%2E/%2e%2e/secret.txt", 404},
      {"/engine/%2e%2e/secret.txt", 404},
      {"/..%2fsecret.txt", 404},
      {"/..%5csecret.txt", 404},
      {"/engine%5csecret.js", 404},
      {"/engine%5c..%5c..%5csecret.txt", 404},
      {"/engine\\secret.js", 400},
      {"/..\\secret.txt", 400},
      {"/index.html%00", 404},
      {"/index.html%00.png", 404},
      {"/secret.txt%00index.html", 404},
      {"/%c0%ae%c0%ae/secret.txt", 404},
      {"/%c0%afsecret.txt", 404},
      {"/%e0%80%aesecret.txt", 404},
      {"/index.html.", 404},
      {"/index.html%2e", 404},
      {"/index.html%20", 404},
      {"/index.html::$DATA", 404},
      {"/INDEX.HTML", 404},
      {"/./index.html", 404},
      {"//index.html", 404},
      {"/index.html/", 404},
      {"/engine/secret.js", 404},
      {"/secret.txt", 404},
      {"/%2fsecret.txt", 404},
      {"/%ff%fe", 404},
      {"/index.html?x=/../secret.txt", 200},
      {"/index.html#/../secret.txt", 400},
  };
  std::vector<raw_case> table;
  for (const auto& c : cases) table.push_back({c.target, get(c.target), c.status, ""});
  // The length keeps the bytes after the NUL: 11 for /index.html, the NUL and the x make 13.
  // Without it the string would end at the NUL and ask for the plain page.
  table.push_back({"raw NUL in target", get(std::string("/index.html\0x", 13)), 400, ""});
  table.push_back({"raw byte 0xff in target", get("/index.html\xff"), 400, ""});
  run(table);
}

TEST_F(HostileInput, OversizedBodiesAreRefusedOnEveryRoute) {
  // A first JSON value still open at each route's limit.
  const auto open_value = [](std::size_t size) {
    // Spaces are legal between JSON tokens, so after the open bracket the value is neither
    // finished nor wrong, however long the padding gets. Only the size can end the reading.
    std::string body = "{\"since\":1,\"monitors\":[";
    body.resize(size, ' ');
    return body;
  };
  // The string never gets its closing quote. The text before the A's is 20 bytes, so the body is 8
  // MiB plus 20 bytes.
  const std::string big_image = "{\"key\":\"k\",\"image\":\"" + std::string(8 * 1024 * 1024, 'A');
  const struct {
    std::string word, body, answer;
  } cases[] = {
      {"wechat-notifications", open_value(65'537), "invalid monitor request\n"},
      {"local-friend-feed", open_value(65'537), "invalid request\n"},
      {"ocr", big_image, "图片或云端配置无效\n"},
      {"ocr-local", big_image, "图片无效\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // The server may answer and close before the whole body is sent, and the page's write then
    // fails; as a browser does, the page still reads the refusal.
    raw_socket page(port());
    ASSERT_TRUE(page.ok());
    page.send(page_post(c.word, c.body));
    // Putting the blank line in front of the text ties the answer to the very start of the body.
    EXPECT_TRUE(page.receive_until("\r\n\r\n" + c.answer, event_limit)) << page.received();
    EXPECT_TRUE(page.received().starts_with("HTTP/1.1 400 ")) << page.received();
  }
  // A body on a GET route is not read; a large one makes the server close after answering.
  raw_socket page(port());
  ASSERT_TRUE(page.ok());
  // The header declares 100 MiB but only 1 MiB follows. No Connection: close is sent, so the close
  // awaited below is the server's own decision.
  page.send("GET " + route("health") + " HTTP/1.1\r\nHost: " + host() +
            "\r\nContent-Length: 104857600\r\n\r\n" + std::string(1024 * 1024, 'x'));
  EXPECT_TRUE(page.receive_until("\r\n\r\nBrindova desktop", event_limit)) << page.received();
  EXPECT_TRUE(page.received().starts_with("HTTP/1.1 200 ")) << page.received();
  EXPECT_TRUE(page.closed_by_peer(event_limit));
}

TEST_F(HostileInput, RefusalReachesAPageThatKeepsWritingThirtyTwoMebibytes) {
  constexpr std::size_t declared = 32 * 1024 * 1024;
  // The opening text is 20 bytes long, so 20 fewer A's make the body exactly the declared
  // 33,554,432 bytes.
  const std::string body = "{\"key\":\"k\",\"image\":\"" + std::string(declared - 20, 'A');
  // Builds the full request and cuts the body off its end, which relies on page_post putting the
  // body last. The cases then share one large body instead of each holding a copy.
  const auto post_head = [&](std::string_view word) {
    const std::string request = page_post(word, body);
    return request.substr(0, request.size() - body.size());
  };
  const struct {
    std::string name, head, answer;
  } cases[] = {
      {"recognition", post_head("ocr"), "HTTP/1.1 400 "},
      {"feed", post_head("local-friend-feed"), "HTTP/1.1 400 "},
      {"health, body never read",
       "GET " + route("health") + " HTTP/1.1\r\nHost: " + host() +
           "\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n",
       "HTTP/1.1 200 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw_socket page(port());
    ASSERT_TRUE(page.ok());
    // The write stops early when the server closes; the answer arrived before that.
    page.send(c.head + body, 30s);
    // Called for its side effect: it gathers whatever the server sent into received() until the
    // close. The result is not checked, since the answer is what counts.
    page.closed_by_peer(event_limit);
    EXPECT_TRUE(page.received().starts_with(c.answer)) << page.received().substr(0, 200);
  }
}

TEST_F(HostileInput, MalformedJsonBodiesGetTheRouteRefusal) {
  // 60,000 bytes here and 5 times 10,000 in deep_object both stay below the 65,537 of the size
  // test, so the nesting is tested and not the length.
  const std::string deep_array(60'000, '[');
  const std::string deep_object = [] {
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += "{\"a\":";
    return text;
  }();
  // The numbers fail in different ways: 1e400 is beyond a double, the long digit runs are beyond
  // 64 bits, and 1.5 is not whole. The explicit 3 keeps the leading NUL, without which that body
  // would be empty.
  const std::string bodies[] = {
      deep_array,
      deep_object,
      "{\"since\":" + deep_array,
      "{\"since\":1e400,\"monitors\":[{\"name\":\"a\",\"kind\":\"direct\"}]}",
      "{\"since\":99999999999999999999999,\"monitors\":[{\"name\":\"a\",\"kind\":\"direct\"}]}",
      "{\"since\":-99999999999999999999999,\"monitors\":[{\"name\":\"a\",\"kind\":\"direct\"}]}",
      "{\"since\":1.5,\"monitors\":[{\"name\":\"a\",\"kind\":\"direct\"}]}",
      std::string("{\"since\":1,\"monitors\":[{\"name\":\"a\0b\",\"kind\":\"direct\"}]}", 51),
      std::string("\0{}", 3),
      "{\"since\":1,\"monitors\":[{\"name\":\"a\",\"kind\":\"direct\"}",
      "",
  };
  std::vector<raw_case> cases;
  // Cases are named by index, as the bodies are too long or unprintable for a trace.
  for (std::size_t i = 0; i < std::size(bodies); ++i) {
    const auto name = "body " + std::to_string(i);
    cases.push_back({"notifications " + name, page_post("wechat-notifications", bodies[i]), 400,
                     "invalid monitor request\n"});
    cases.push_back(
        {"feed " + name, page_post("local-friend-feed", bodies[i]), 400, "invalid request\n"});
    cases.push_back(
        {"recognition " + name, page_post("ocr", bodies[i]), 400, "图片或云端配置无效\n"});
  }
  // Invalid UTF-8 in a string reads as U+FFFD: these pass the checks and reach the reader and
  // the feed call, which are absent here (no PowerShell; the test holds the feed's port).
  const std::string replaced[] = {
      "{\"since\":1,\"monitors\":[{\"name\":\"\xff\xfe\",\"kind\":\"direct\"}]}",
      "{\"since\":1,\"monitors\":[{\"name\":\"\xc0\xae\",\"kind\":\"direct\"}]}",
      "{\"since\":1,\"monitors\":[{\"name\":\"\xed\xa0\xbd\",\"kind\":\"direct\"}]}",
  };
  // The 503 answers tell these apart from the 400 of a refused body. The samples are bytes that
  // never occur in UTF-8, an overlong dot, and an encoded surrogate half.
  for (std::size_t i = 0; i < std::size(replaced); ++i) {
    const auto name = "invalid UTF-8 " + std::to_string(i);
    cases.push_back({"notifications " + name, page_post("wechat-notifications", replaced[i]), 503,
                     "notification reader unavailable\n"});
    cases.push_back(
        {"feed " + name, page_post("local-friend-feed", replaced[i]), 503, "backend offline\n"});
  }
  // Larger than the other routes' size test but far below the 8 MiB used for this one, so depth is
  // again what is tested.
  const std::string deep_image = "{\"image\":" + std::string(100'000, '[');
  cases.push_back({"recognition nested 100,000 deep", page_post("ocr", deep_image), 400,
                   "图片或云端配置无效\n"});
  run(cases);
}

// The POST cases carry our own Host and Origin, so a refused origin cannot account for the answer.
// With lengths 2 and 3 both given, {} fits only the first, and the server must refuse rather than
// choose.
TEST_F(HostileInput, MalformedHeadersAreRefusedByTheServer) {
  run({
      {"NUL in a header value",
       std::string("GET /index.html HTTP/1.1\r\nHost: ") + host() +
           std::string("\r\nX-A: a\0b\r\nConnection: close\r\n\r\n", 34),
       400, ""},
      {"no Host", "GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n", 400, ""},
      {"bad content length",
       "POST " + route("ocr") + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
           "\r\nContent-Length: -1\r\nConnection: close\r\n\r\n",
       400, ""},
      {"two content lengths",
       "POST " + route("ocr") + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
           "\r\nContent-Length: 2\r\nContent-Length: 3\r\nConnection: close\r\n\r\n{}",
       400, ""},
  });
}

// Beast's fields hold a name or value of at most 64 KiB and throw beyond it, inside the parse: a
// field that long, anywhere a head is parsed, is a head too large, never the program's end.
TEST_F(HostileInput, FieldsOverSixtyFourKibibytesAnswer431) {
  const std::string cookie = "Cookie: a=" + std::string(70'000, 'c') + "\r\n";
  const std::string long_name = "X-" + std::string(70'000, 'n') + ": 1\r\n";
  std::string many_ranges = "Range: bytes=0-1";
  for (int i = 1; i < 8'000; ++i) many_ranges += "," + std::to_string(i * 3) + "-9999";
  many_ranges += "\r\n";
  run({
      {"a cookie of 70,000 bytes", get("/index.html", cookie), 431, ""},
      {"a header name of 70,000 bytes", get("/index.html", long_name), 431, ""},
      {"8,000 ranges", get("/index.html", many_ranges), 431, ""},
      {"a cookie of 70,000 bytes on a route", get(route("health"), cookie), 431, ""},
  });

  SCOPED_TRACE("the second request of a pipelined pair");
  server_connection pipelined(port());
  pipelined.send("GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\n\r\n" +
                 get("/index.html", cookie));
  const auto first = pipelined.read_answer();
  const auto second = pipelined.read_answer();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->result_int(), 200);
  EXPECT_EQ(second->result_int(), 431);

  // A trailer is read after the answer (the handler did not read the body): the connection
  // ends instead.
  SCOPED_TRACE("a chunked trailer of 70,000 bytes");
  server_connection trailer(port());
  trailer.send("GET /index.html HTTP/1.1\r\nHost: " + host() +
               "\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n" + cookie + "\r\n");
  const auto answer = trailer.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 200);
  EXPECT_TRUE(trailer.closed_by_server());
  server_connection read_trailer(port());
  read_trailer.send("POST " + route("local-friend-feed") + " HTTP/1.1\r\nHost: " + host() + "\r\n" +
                    same_origin() +
                    "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "2\r\n{}\r\n0\r\n" +
                    cookie + "\r\n");
  const auto refused = read_trailer.read_answer();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result_int(), 400);
  EXPECT_EQ(send(get(route("health"))).result_int(), 200);
}

// Bodies trickled a byte at a time, each byte well within the idle time-out, on every route
// that reads a body: each is answered 408 once the body's time is up (its first ten seconds at
// this pace), and what it held is free again: the local recognizer's one slot above all.
TEST_F(HostileInput, TrickledBodiesAreAnswered408AndFreeWhatTheyHeld) {
  const std::vector<std::string> words = {"ocr-local",         "ocr",
                                          "local-friend-feed", "wechat-notifications",
                                          "inbox-add",         "inbox-watch-add"};
  const auto post = [&](std::string_view word, std::string_view length, std::string_view extra) {
    return "POST " + route(word) + " HTTP/1.1\r\nHost: " + host() + "\r\n" + same_origin() +
           "Content-Type: application/json\r\nContent-Length: " + std::string(length) + "\r\n" +
           std::string(extra) + "\r\n";
  };
  std::vector<raw_socket> tricklers;
  for (const auto& word : words) {
    SCOPED_TRACE(word);
    tricklers.emplace_back(port());
    ASSERT_TRUE(tricklers.back().send(post(word, "1000000", "Expect: 100-continue\r\n")));
    // The interim answer comes with the handler's first read: the route holds what it takes
    // before reading (the recognizer's slot) by then.
    ASSERT_TRUE(tricklers.back().receive_until("100 Continue\r\n\r\n", 20s))
        << tricklers.back().received();
    tricklers.back().forget_received();
    // A value that stays incomplete however long the string gets.
    ASSERT_TRUE(tricklers.back().send(R"({"image":")"));
  }
  const std::string bad_image = R"({"image":"not a picture"})";
  const std::string probe =
      post("ocr-local", std::to_string(bad_image.size()), "Connection: close\r\n") + bad_image;
  {
    const auto busy = send(probe);
    EXPECT_EQ(busy.result_int(), 503);
    EXPECT_EQ(busy.body(), "本机文字识别正忙\n");
  }

  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    std::size_t answered = 0;
    for (auto& trickler : tricklers) {
      trickler.closed_now();
      if (trickler.received().find("\r\n\r\n408 Request Timeout\n") != std::string::npos) {
        ++answered;
      } else {
        trickler.send("A");
      }
    }
    if (answered == tricklers.size()) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << answered << " answered";
    // The trickle's pace: far within the idle time-out, far below the least rate.
    std::this_thread::sleep_for(100ms);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i]);
    EXPECT_EQ(tricklers[i].received().rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u)
        << tricklers[i].received();
    EXPECT_TRUE(tricklers[i].closed_by_peer(20s));
  }
  const auto free_again = send(probe);
  EXPECT_EQ(free_again.result_int(), 400);
  EXPECT_EQ(free_again.body(), "图片无效\n");
}

}  // namespace
}  // namespace clipboard_host::testing
