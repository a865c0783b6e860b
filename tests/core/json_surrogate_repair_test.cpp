// The surrogate filter on its own: the exact bytes it passes on for every way a body can be cut
// into chunks, and how early it lets bytes go, which decides when a reader sees a value's end.
#include "clipboard-host/core/json_surrogate_repair.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace clipboard_host::core {
namespace {

// The whole output for `input` fed in chunks of `chunk` bytes, then flushed.
std::string repair_in_chunks(std::string_view input, std::size_t chunk) {
  json_surrogate_repair repair;
  std::string out;
  for (std::size_t pos = 0; pos < input.size(); pos += chunk) {
    out += repair.repair(input.substr(pos, chunk));
  }
  out += repair.flush();
  return out;
}

TEST(JsonSurrogateRepair, RewritesOnlyUnpairedSurrogatesWhateverTheChunking) {
  struct row {
    std::string_view input;
    std::string_view output;
  };
  const row rows[] = {
      {R"("plain text")", R"("plain text")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")"},
      {R"("\ud83d")", R"("\uFFFD")"},
      {R"("\ude00")", R"("\uFFFD")"},
      {R"("\ude00\ud83d")", R"("\uFFFD\uFFFD")"},
      {R"("\ud83d\ud83d\ude00")", R"("\uFFFD\ud83d\ude00")"},
      {R"("\ud83d\u0041")", R"("\uFFFD\u0041")"},
      {R"("\ud83d\n")", R"("\uFFFD\n")"},
      {R"("\ud83d\\ude00")", R"("\uFFFD\\ude00")"},
      {R"("\\ud83d")", R"("\\ud83d")"},
      {R"("\\\ud83d")", R"("\\\uFFFD")"},
      {R"({"k\udc00":["\ud800x",1]})", R"({"k\uFFFD":["\uFFFDx",1]})"},
      // Malformed escapes pass unchanged for the parser to refuse; what follows is still read.
      {R"("\uZZZZ\ud800")", R"("\uZZZZ\uFFFD")"},
      {R"("\u\ud800")", R"("\u\uFFFD")"},
      // The input ends inside an escape or just after a high surrogate.
      {R"("\ud8)", R"("\ud8)"},
      {R"("ab\)", R"("ab\)"},
      {R"("\ud83d)", R"("\uFFFD)"},
      {R"("\ud83d\ude)", R"("\uFFFD\ude)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    for (std::size_t chunk = 1; chunk <= r.input.size(); ++chunk) {
      EXPECT_EQ(repair_in_chunks(r.input, chunk), r.output) << "chunks of " << chunk;
    }
  }
}

TEST(JsonSurrogateRepair, HoldsBackOnlyWhatMayStillNeedARewrite) {
  struct row {
    std::string_view chunk;
    std::string_view passed;
  };
  // Each row is a fresh filter given one chunk.
  const row rows[] = {
      // Decided: the byte after the high surrogate cannot start its pair.
      {R"(["\ud83d"])", R"(["\uFFFD"])"},
      {R"(["\ud83d\n"])", R"(["\uFFFD\n"])"},
      {R"(["\ud83d\u0)", R"(["\uFFFD\u0)"},
      // Not a surrogate, whatever follows.
      {R"(["\u00)", R"(["\u00)"},
      {R"(["\u4e2)", R"(["\u4e2)"},
      // Undecided: the pair may still complete.
      {R"(["\ud83d)", R"([")"},
      {R"(["\ud83d\ud)", R"([")"},
      {R"(["\ud8)", R"([")"},
      {R"(["x\)", R"(["x)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.chunk);
    json_surrogate_repair repair;
    EXPECT_EQ(repair.repair(r.chunk), r.passed);
  }
}

TEST(JsonSurrogateRepair, PassesChunksThatNeedNoRewriteWithoutCopying) {
  json_surrogate_repair repair;
  const std::string_view chunk = R"({"a":"\ud83d\ude00 \n \\ud800"})";
  EXPECT_EQ(repair.repair(chunk).data(), chunk.data());
}

}  // namespace
}  // namespace clipboard_host::core
