// Micro-benchmarks of the hot pure functions: the feed relay's item tests, the JSON writer that
// every answer goes through, and the clipboard's UTF-16 to UTF-8 conversion.
//
//   micro_bench [benchmark options]
#include "clipboard-host/clipboard/utf16_text.hpp"
#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/messages/local_feed_batch.hpp"
#include "clipboard-host/messages/local_feed_item.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace clipboard_host;

constexpr std::string_view names[] = {"张伟", "王芳", "李娜", "刘洋", "Alice", "Bob Chen", "Mia"};
constexpr std::string_view texts[] = {
    "请帮我下单两箱苹果三袋大米明天送到店里",
    "please send two boxes of apples <and> three bags & rice\n\"备注\"\t",
    "  \n ",
    "库存还有吗 地址不变 发票抬头公司名称 thanks",
};

// Items spread over the tests' outcomes roughly as in the feed service's lists: most fail the
// status test, some fail later ones, about one in ten passes.
std::vector<messages::feed_item> sample_items(std::size_t count) {
  std::mt19937 random(9830);
  std::vector<messages::feed_item> items(count);
  for (auto& item : items) {
    const bool failed = random() % 3 == 0;
    item.Status = failed ? "failed" : "parsed";
    item.Reason = failed && random() % 4 != 0 ? "等待自动解析" : "";
    item.Orders = random() % 5 == 0 ? 1 : 0;
    item.Entry = random() % 6 == 0 ? messages::entry_text::other : messages::entry_text::absent;
    item.ID = 1 + static_cast<std::int64_t>(random());
    item.Member = 1 + static_cast<std::int64_t>(random() % 100000);
    item.Name = names[random() % std::size(names)];
    item.Text = texts[random() % std::size(texts)];
    item.Chat = "wxid_" + std::to_string(random());
    item.Sender = random() % 10 == 0 ? "wxid_other" : item.Chat;
    item.Received = core::instant_from_unix_milliseconds(1717200000000 + random() % 100000000);
    item.Upstream = random() % 10 == 0;
  }
  return items;
}

messages::feed_filter sample_filter() {
  return messages::feed_filter(1, {"张伟", "王芳", "Alice", "Mia"});
}

void feed_item_filter(benchmark::State& state) {
  const auto items = sample_items(4096);
  const auto filter = sample_filter();
  std::size_t passed = 0;
  for (auto _ : state) {
    for (const auto& item : items) passed += filter.qualifies(item) ? 1 : 0;
    benchmark::DoNotOptimize(passed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}
BENCHMARK(feed_item_filter);

// The whole batch answer of the feed route: sort, records, escapes, newline.
void feed_batch_writer(benchmark::State& state) {
  const auto all = sample_items(4096);
  const auto filter = sample_filter();
  std::vector<messages::feed_item> batch;
  for (const auto& item : all) {
    if (batch.size() < messages::max_local_feed_batch && filter.qualifies(item))
      batch.push_back(item);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto copy = batch;
    const std::string answer = messages::write_local_feed_batch(std::move(copy));
    bytes += answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["records"] = static_cast<double>(batch.size());
}
BENCHMARK(feed_batch_writer);

// String escaping alone on text of the given kind, 64 KiB per call.
void json_string_escape(benchmark::State& state) {
  const std::string_view piece = state.range(0) == 0   ? std::string_view("plain ascii text, ")
                                 : state.range(0) == 1 ? std::string_view("中文消息内容，")
                                                       : std::string_view("<b>&\"\n\x01\xff");
  std::string text;
  while (text.size() < 64 * 1024) text.append(piece);
  std::string out;
  for (auto _ : state) {
    out.clear();
    core::append_json_string(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(json_string_escape)->ArgName("ascii0_cjk1_escapes2")->Arg(0)->Arg(1)->Arg(2);

// A clipboard answer's worth of UTF-16 units (the 65,536-unit cap) of the given kind.
void utf16_to_utf8(benchmark::State& state) {
  std::u16string units;
  const std::u16string_view piece = state.range(0) == 0 ? std::u16string_view(u"Clipboard text ")
                                    : state.range(0) == 1 ? std::u16string_view(u"剪贴板里的文字，")
                                                          : std::u16string_view(u"emoji 😀 ok ");
  while (units.size() < clipboard::max_text_units) units.append(piece);
  units.resize(clipboard::max_text_units);
  for (auto _ : state) {
    const std::string text = clipboard::text_from_utf16_units(units);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * units.size() * sizeof(char16_t)));
}
BENCHMARK(utf16_to_utf8)->ArgName("ascii0_cjk1_pairs2")->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
