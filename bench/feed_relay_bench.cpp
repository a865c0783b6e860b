// The feed relay's own work on a large feed answer: streaming decode, type checks, the ten tests
// and the batch, beside the JSON parser's raw scan of the same bytes, with the peak memory that
// one pass adds. The answer is ../shared/bench/gen_feed.py's 24 MiB list when that script (and
// python3) is there, else a small list generated here.
//
//   feed_relay_bench [--feed=FILE] [benchmark options]
//   CLIPBOARD_HOST_SHARED_DIR=/path/to/shared feed_relay_bench
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/json_syntax_handler.hpp"
#include "clipboard-host/messages/feed_answer_decoder.hpp"
#include "clipboard-host/messages/local_feed_batch.hpp"
#include "clipboard-host/messages/local_feed_errc.hpp"

#include <benchmark/benchmark.h>
#include <boost/json/basic_parser_impl.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace clipboard_host;

// curl hands the body over in pieces of at most this size.
constexpr std::size_t chunk_size = 16 * 1024;
// Items of gen_feed.py's list that pass the tests for the monitors below, as counted by hand.
constexpr std::size_t expected_qualifying = 497;

messages::feed_filter bench_filter() {
  return messages::feed_filter(1, {"张伟", "王芳", "Alice", "Mia"});
}

std::optional<std::string> read_file(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  std::string text(size, '\0');
  std::ifstream in(file, std::ios::binary);
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return text;
}

fs::path shared_directory() {
  if (const char* dir = std::getenv("CLIPBOARD_HOST_SHARED_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return CLIPBOARD_HOST_SHARED_DIR;
}

// Runs gen_feed.py once into the build folder (the shared folder may be read-only).
std::optional<std::string> generated_feed() {
  const fs::path script = shared_directory() / "bench" / "gen_feed.py";
  const fs::path out = fs::path(CLIPBOARD_HOST_BENCH_WORK_DIR) / "feed.json";
  std::error_code ec;
  if (!fs::exists(out, ec)) {
    if (!fs::exists(script, ec)) return std::nullopt;
    const std::string command = "python3 '" + script.string() + "' '" + out.string() + "' >&2";
    if (std::system(command.c_str()) != 0) return std::nullopt;
  }
  return read_file(out);
}

// About 1 MB of items shaped like the service's, for machines without the generator.
std::string small_feed() {
  std::mt19937 random(9830);
  const char* names[] = {"张伟", "王芳", "李娜", "Alice", "Bob Chen", "Mia"};
  std::string out = R"({"data":[)";
  for (int i = 0; i < 4000; ++i) {
    if (i > 0) out += ',';
    const bool failed = random() % 3 == 0;
    const bool orders = random() % 2 == 0;
    const std::string wxid = "wxid_" + std::to_string(random());
    out +=
        R"({"status":")" + std::string(failed ? "failed" : "parsed") + R"(","fail_reason":")" +
        std::string(failed ? "等待自动解析" : "") + R"(","orders":)" +
        (orders ? R"([{"sku":"SKU00042","qty":2,"price":12.5}])" : "null") + R"(,"entry_id":)" +
        (random() % 2 == 0 ? "null" : "\"E000123\"") + R"(,"raw_msg_id":)" +
        std::to_string(1 + random()) + R"(,"member_id":)" + std::to_string(1 + random() % 100000) +
        R"(,"member_name":")" + names[random() % 6] +
        R"(","raw_text":"请帮我下单两箱苹果三袋大米明天送到店里 please send two boxes\n\"备注\"\t",)"
        R"("chat_wxid":")" +
        wxid + R"(","sender_wxid":")" + wxid + R"(","received_at":"2024-06-01T00:00:)" +
        std::to_string(10 + i % 50) + R"(.123Z","is_upstream":false})";
  }
  return out + "]}";
}

struct feed_input {
  std::string text;
  bool generated = false;
};

const feed_input& input() {
  static const feed_input loaded = [] {
    if (const char* file = std::getenv("FEED_RELAY_BENCH_FEED"); file != nullptr && *file) {
      if (auto text = read_file(file)) return feed_input{std::move(*text), false};
      std::cerr << "cannot read " << file << "\n";
    }
    if (auto text = generated_feed()) return feed_input{std::move(*text), true};
    std::cerr << "gen_feed.py not found: using a small generated feed\n";
    return feed_input{small_feed(), false};
  }();
  return loaded;
}

// One relay pass: the body in curl-sized pieces, then the answer (or its refusal).
struct pass_result {
  clipboard_host::error_code error;
  std::size_t qualifying = 0;
  std::size_t answer_size = 0;
};

pass_result relay_once(std::string_view body, const messages::feed_filter& filter) {
  messages::feed_answer_decoder decoder(filter);
  for (std::size_t pos = 0; pos < body.size(); pos += chunk_size) {
    auto fed = decoder.feed(body.substr(pos, chunk_size));
    if (!fed || *fed) break;
  }
  pass_result out;
  out.qualifying = decoder.qualifying_count();
  auto items = decoder.finish();
  if (!items) {
    out.error = items.error();
    return out;
  }
  out.answer_size = messages::write_local_feed_batch(std::move(*items)).size();
  return out;
}

void set_rate(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void feed_relay(benchmark::State& state) {
  const std::string_view body = input().text;
  const auto filter = bench_filter();
  for (auto _ : state) {
    auto result = relay_once(body, filter);
    benchmark::DoNotOptimize(result);
  }
  set_rate(state, body.size());
}
BENCHMARK(feed_relay)->Unit(benchmark::kMillisecond);

// The same as the relay but with no monitors, so nothing is held or written: the cost of
// checking every item's types alone.
void feed_relay_nothing_watched(benchmark::State& state) {
  const std::string_view body = input().text;
  const messages::feed_filter filter(1, {});
  for (auto _ : state) {
    auto result = relay_once(body, filter);
    benchmark::DoNotOptimize(result);
  }
  set_rate(state, body.size());
}
BENCHMARK(feed_relay_nothing_watched)->Unit(benchmark::kMillisecond);

// The floor: Boost.JSON's parser over the same pieces with a handler that keeps nothing.
void json_parser_raw(benchmark::State& state) {
  const std::string_view body = input().text;
  json::parse_options options;
  options.max_depth = core::max_json_depth;
  options.allow_invalid_utf8 = state.range(0) != 0;
  for (auto _ : state) {
    json::basic_parser<core::json_syntax_handler> parser(options);
    json::error_code ec;
    for (std::size_t pos = 0; pos < body.size() && !ec && !parser.done(); pos += chunk_size) {
      const auto piece = body.substr(pos, chunk_size);
      parser.write_some(true, piece.data(), piece.size(), ec);
    }
    benchmark::DoNotOptimize(ec);
  }
  set_rate(state, body.size());
}
BENCHMARK(json_parser_raw)
    ->ArgName("skip_utf8_check")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// Peak resident memory in KiB, from /proc where it can be reset, else getrusage.
struct peak_memory {
  bool resettable = false;

  static long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return -1;
  }

  // Starts a measurement and returns the baseline.
  long start() {
    std::ofstream clear("/proc/self/clear_refs");
    resettable = static_cast<bool>(clear << "5" << std::flush);
    if (resettable) return status_kib("VmRSS:");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  }

  long peak() const {
    if (resettable) return status_kib("VmHWM:");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  }
};

void report_one_pass() {
  const feed_input& feed = input();
  const auto filter = bench_filter();
  peak_memory memory;
  const long before = memory.start();
  const pass_result result = relay_once(feed.text, filter);
  const long growth = memory.peak() - before;

  std::cout << "feed answer: " << feed.text.size() << " bytes"
            << (feed.generated ? " (gen_feed.py)" : "") << "\n";
  std::cout << "qualifying items (since 1; 张伟, 王芳, Alice, Mia direct): " << result.qualifying;
  if (feed.generated) {
    std::cout << (result.qualifying == expected_qualifying ? " = " : " != ") << expected_qualifying
              << " expected";
  }
  std::cout << "\nroute answer: "
            << (result.error ? result.error.message()
                             : std::to_string(result.answer_size) + "-byte batch")
            << "\npeak resident memory growth of one pass: " << growth << " KiB"
            << (memory.resettable ? "" : " (from getrusage; may read low)") << "\n"
            << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  // --feed=FILE picks the answer to measure; the rest goes to Google Benchmark.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--feed=")) {
      setenv("FEED_RELAY_BENCH_FEED", argv[i] + 7, 1);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  report_one_pass();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
