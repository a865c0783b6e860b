// The streaming decoder of the feed answer on its own: chunk boundaries, the size limit, the
// key and null rules, and text repair, which the route tests reach only with whole bodies.
#include "clipboard-host/messages/feed_answer_decoder.hpp"

#include "clipboard-host/messages/local_feed_errc.hpp"
#include "tests/support/result_matchers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace clipboard_host::messages {

// For failure messages: the kept items' message ids, or the error.
void PrintTo(const result<std::vector<feed_item>>& items, std::ostream* out) {
  if (!items) {
    *out << items.error().message();
    return;
  }
  *out << items->size() << " items:";
  for (const auto& item : *items) *out << " " << item.ID;
}

namespace {

using ::testing::ElementsAre;
using testing::HasError;
using testing::IsOk;

// A qualifying item; `extra` members come last, so that they win over the usual ones.
std::string item(std::string_view extra = "", std::int64_t id = 1) {
  return R"({"status":"failed","fail_reason":"等待自动解析","raw_msg_id":)" + std::to_string(id) +
         R"(,"member_id":7,"member_name":"张伟","raw_text":"hi","chat_wxid":"w","sender_wxid":"w",)"
         R"("received_at":"2024-06-01T00:00:00Z")" +
         (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

std::string feed(const std::vector<std::string>& items) {
  std::string out = R"({"data":[)";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
  return out + "]}";
}

feed_filter test_filter() { return feed_filter(1, direct_name_set{"张伟", "\uFFFD"}); }

// Feeds `text` in chunks of `chunk` bytes (the whole at once for 0) and finishes. Each chunk
// is overwritten once fed, as the socket's buffer is: a decoder that kept pointing into an
// earlier chunk reads the wrong texts.
result<std::vector<feed_item>> decode(std::string_view text, std::size_t chunk = 0,
                                      std::size_t limit = feed_answer_limit) {
  const feed_filter filter = test_filter();
  feed_answer_decoder decoder(filter, limit);
  if (chunk == 0) chunk = std::max<std::size_t>(text.size(), 1);
  std::string piece;
  for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
    piece.assign(text.substr(pos, chunk));
    auto fed = decoder.feed(piece);
    std::fill(piece.begin(), piece.end(), '#');
    if (!fed) return fed.error();
    if (*fed) break;
  }
  return decoder.finish();
}

std::vector<std::int64_t> ids_of(const result<std::vector<feed_item>>& items) {
  std::vector<std::int64_t> ids;
  if (items) {
    for (const auto& i : *items) ids.push_back(i.ID);
  }
  return ids;
}

TEST(FeedAnswerDecoder, KeepsTheSameItemsWhateverTheChunkSize) {
  const std::string text =
      "  " +
      feed({item(R"("note":{"deep":[[1,2.5e3,{"k":"\"\\"}],null,true]},"orders":[])", 1),
            item(R"("raw_text":"x","raw_text":"a\\b\u00e9\n\ud83d\ude00 \u4f60")", 22),
            item(R"("status":"parsed")", 3), item(R"("entry_id":0,"member_id":-0)", 4),
            item(R"("entry_id":12345678901234567890123)", 5), item(R"("entry_id":"")", 6)}) +
      " trailing";
  for (const std::size_t chunk : {0, 1, 2, 3, 7, 64}) {
    SCOPED_TRACE(chunk);
    const auto items = decode(text, chunk);
    ASSERT_THAT(items, IsOk());
    EXPECT_THAT(ids_of(items), ElementsAre(1, 22, 6));
    EXPECT_EQ((*items)[1].Text, "a\\b\u00e9\n\U0001F600 \u4f60");
  }
}

TEST(FeedAnswerDecoder, ReadsUnpairedSurrogateEscapesAsReplacementCharacters) {
  const struct {
    const char* escaped;
    const char* text;
  } cases[] = {
      {R"(a\ud800b)", "a\uFFFDb"},
      {R"(\udc00)", "\uFFFD"},
      {R"(\ud800\ud83d\ude00)", "\uFFFD\U0001F600"},
      {R"(\ud800\n)", "\uFFFD\n"},
      {R"(\\ud800)", "\\ud800"},
      {R"(x\ud800)", "x\uFFFD"},
  };
  for (const auto& c : cases) {
    const std::string text = feed({item(R"("raw_text":")" + std::string(c.escaped) + "\"")});
    for (const std::size_t chunk : {0, 1, 5, 11}) {
      SCOPED_TRACE(std::string(c.escaped) + " in chunks of " + std::to_string(chunk));
      const auto items = decode(text, chunk);
      ASSERT_THAT(items, IsOk());
      ASSERT_EQ(items->size(), 1u);
      EXPECT_EQ(items->front().Text, c.text);
    }
  }
}

TEST(FeedAnswerDecoder, ComparesInvalidUtf8AsTheReplacementCharacter) {
  // The filter watches "\uFFFD"; a name of one invalid byte reads as that, and two different
  // invalid bytes as chat and sender are the same conversation, also when those texts lie in
  // earlier chunks than the item's end.
  const std::string text =
      feed({item("\"member_name\":\"\xff\",\"chat_wxid\":\"\xfe\",\"sender_wxid\":\"\xff\"")});
  for (const std::size_t chunk : {0, 9}) {
    SCOPED_TRACE(chunk);
    const auto items = decode(text, chunk);
    ASSERT_THAT(items, IsOk());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().Name, "\uFFFD");
    EXPECT_EQ(items->front().Chat, "\uFFFD");
  }
}

TEST(FeedAnswerDecoder, TheValueMustEndWithinTheLimit) {
  const std::string text = feed({item()});
  EXPECT_THAT(decode(text + "  junk", 0, text.size()), IsOk());
  EXPECT_THAT(decode(text, 3, text.size()), IsOk());
  EXPECT_THAT(decode(text, 0, text.size() - 1), HasError(local_feed_errc::invalid_feed));
  EXPECT_THAT(decode(" " + text, 4, text.size()), HasError(local_feed_errc::invalid_feed));
}

TEST(FeedAnswerDecoder, FollowsTheKeyAndNullRules) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::int64_t> kept;
  } cases[] = {
      {"keys in any letter case",
       R"({"Data":[{"STATUS":"failed","Fail_Reason":"等待自动解析","RAW_MSG_ID":1,)"
       R"("member_ID":7,"Member_Name":"张伟","raw_text":"hi","Chat_Wxid":"w",)"
       R"("sender_wxid":"w","Received_At":"2024-06-01T00:00:00Z","IS_UPSTREAM":false}]})",
       {1}},
      {"hyphen is not underscore", feed({item(R"("raw_text":"","raw-text":"hi")")}), {}},
      {"later key wins",
       feed({item(R"("status":"parsed","status":"failed")", 1), item(R"("orders":[1])", 2)}),
       {1}},
      {"null leaves a field",
       feed({item(R"("is_upstream":true,"is_upstream":null)", 1), item(R"("raw_text":null)", 2)}),
       {2}},
      {"later data replaces earlier",
       R"({"data":[)" + item("", 1) + R"(],"data":[)" + item("", 2) + "]}",
       {2}},
      {"null data keeps earlier", R"({"data":[)" + item("", 1) + R"(],"data":null})", {1}},
      {"null item is skipped", feed({"null", item()}), {1}},
      {"orders null after a list keeps the list",
       feed({item(R"("orders":[1],"orders":null)", 1), item(R"("orders":[1],"orders":[])", 2)}),
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto items = decode(c.text);
    ASSERT_THAT(items, IsOk());
    EXPECT_EQ(ids_of(items), c.kept);
  }
}

TEST(FeedAnswerDecoder, NegativeZeroFitsAnIntegerField) {
  // The first item is read with member 0, which fails its test but not the answer.
  const auto items = decode(feed({item(R"("member_id":-0)", 1), item(R"("x":-0.0)", 2)}));
  ASSERT_THAT(items, IsOk());
  EXPECT_THAT(ids_of(items), ElementsAre(2));
}

TEST(FeedAnswerDecoder, HoldsNoMoreThanABatchButCountsEveryQualifyingItem) {
  std::vector<std::string> items(max_local_feed_batch + 1, item());
  EXPECT_THAT(decode(feed(items)), HasError(local_feed_errc::batch_limit_exceeded));
  items.pop_back();
  const auto kept = decode(feed(items));
  ASSERT_THAT(kept, IsOk());
  EXPECT_EQ(kept->size(), max_local_feed_batch);
}

TEST(FeedAnswerDecoder, AnErrorOutlastsLaterInput) {
  const feed_filter filter = test_filter();
  feed_answer_decoder decoder(filter);
  EXPECT_THAT(decoder.feed(R"({"data":[{"raw_msg_id":"1"})"),
              HasError(local_feed_errc::invalid_feed));
  EXPECT_THAT(decoder.feed("]}"), HasError(local_feed_errc::invalid_feed));
  EXPECT_THAT(decoder.finish(), HasError(local_feed_errc::invalid_feed));
}

}  // namespace
}  // namespace clipboard_host::messages
