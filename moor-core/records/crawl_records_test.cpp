// What the case files (cases/crawl_*.jsonl, cases/s3_index.jsonl) cannot
// show: key equality and hashing, a large checkpoint read back, the rebuilt
// queue order, and the S3 line limit at its exact edge.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "moor-core/base/ui_language.h"
#include "moor-core/records/crawl_checkpoint.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/records/s3_index.h"

namespace moor {
namespace {

using crawl::RequestHeaders;
using crawl::SavedRequestKey;

// Builds a key from a URL that must parse. An argument left out, or given as {}, is an absent
// header value, while "" is a present empty one; the tests below rely on that difference.
SavedRequestKey key(std::string_view url, std::optional<std::string> accept = std::nullopt,
                    std::optional<std::string> language = std::nullopt) {
  return SavedRequestKey{MUST(Url::parse(url)), RequestHeaders{std::move(accept), std::move(language)}};
}

TEST(SavedRequestKeyTest, EqualityAndHashCoverUrlTextAndBothHeaderValues) {
  const std::hash<SavedRequestKey> hash;
  // One URL read from a bare text, one from the object form: the same key.
  const auto bare = MUST(crawl::decode_saved_request_key("\"https://a.example\""));
  const auto object = MUST(crawl::decode_saved_request_key(R"({"url":"https://a.example/"})"));
  EXPECT_EQ(bare, object);
  EXPECT_EQ(hash(bare), hash(object));

  // The first five share one URL and differ only in absent, empty or filled header values. The
  // last differs in URL text alone, since an empty query keeps its question mark.
  const SavedRequestKey distinct[] = {
      key("https://a.example/"),         key("https://a.example/", ""),     key("https://a.example/", "text/css"),
      key("https://a.example/", {}, ""), key("https://a.example/", "", ""), key("https://a.example/?")};
  std::unordered_set<SavedRequestKey> set;
  for (const auto& k : distinct) {
    EXPECT_TRUE(set.insert(k).second) << MUST(crawl::encode_saved_request_key(k));
    // The lookup key is parsed afresh from the stored URL text, so it is found only if that text
    // parses back to itself and equal keys hash alike.
    EXPECT_TRUE(set.contains(key(k.url.href(), k.headers.accept, k.headers.accept_language)));
  }
  // Moving a value between Accept and Accept-Language must not collide.
  EXPECT_NE(key("https://a.example/", "x"), key("https://a.example/", {}, "x"));
}

// Fills a checkpoint with seen_count distinct keys, one issue and a fixed queue of 40 entries. The
// number in each path keeps the keys apart, so the set's size equals seen_count.
crawl::Checkpoint sample_checkpoint(int seen_count) {
  crawl::Checkpoint checkpoint;
  checkpoint.report.start_url = "https://a.example/";
  checkpoint.report.created_at = 1700000000;
  checkpoint.report.auth_version = MUST(Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"));
  checkpoint.report.issues.push_back({"https://a.example/x", "Blocked a link outside the site"});
  for (int i = 0; i < seen_count; ++i) {
    // For i = 8 the path ends in page/8 and the query value is "1" in quotes (8 % 7); as 8 % 3 is
    // 2, that key gets an empty Accept and a filled Accept-Language.
    const std::string url = "https://a.example/page/" + std::to_string(i) + "?q=\"" + std::to_string(i % 7) + "\"";
    // Some keys differ only in their headers, some in absent versus empty.
    if (i % 3 == 0) {
      checkpoint.seen.insert(key(url));
    } else if (i % 3 == 1) {
      checkpoint.seen.insert(key(url, "text/html", ""));
    } else {
      checkpoint.seen.insert(key(url, "", "ru, en;q=0.5"));
    }
  }
  for (int i = 0; i < 40; ++i) {
    // The numbers run down from 39 to 0, so the queue is in no sorted order and a codec that
    // reordered it would be noticed. Depths cycle through 0 to 3.
    checkpoint.queue.push_back(crawl::CrawlJob{MUST(Url::parse("https://a.example/q/" + std::to_string(39 - i))),
                                               static_cast<std::uint64_t>(i % 4), crawl::ResourceRole::Page,
                                               RequestHeaders{"text/html", std::nullopt}});
  }
  checkpoint.attempted = 2000;
  return checkpoint;
}

TEST(CheckpointTest, TwoThousandSeenKeysAndTheQueueReadBackEqual) {
  const auto checkpoint = sample_checkpoint(2000);
  // Had any keys collapsed into one, the round trip below would cover fewer than its name says.
  ASSERT_EQ(checkpoint.seen.size(), 2000u);
  const std::string text = MUST(crawl::encode_crawl_checkpoint(checkpoint));
  const auto read = MUST(crawl::decode_crawl_checkpoint(text));
  EXPECT_EQ(read, checkpoint);
  // Whole equality covers the order already; this pins which end is the front, the entry pushed
  // first.
  EXPECT_EQ(read.queue.front().url.href(), "https://a.example/q/39");
  // Equal sets give equal bytes, whatever order they were filled in.
  EXPECT_EQ(MUST(crawl::encode_crawl_checkpoint(read)), text);
  // The report inside reads back from its file form too.
  EXPECT_EQ(MUST(crawl::decode_crawl_report(MUST(crawl::encode_crawl_report_indented(read.report)))),
            checkpoint.report);
}

TEST(CheckpointTest, ABadSeenElementFailsTheWholeCheckpointWithThePosition) {
  std::string text = MUST(crawl::encode_crawl_checkpoint(sample_checkpoint(3)));
  // The searched text is 8 characters long, so `at` is the offset of the first element in the
  // array.
  const auto at = text.find("\"seen\":[") + 8;
  text.insert(at, "{\"url\":\"not a url\"},");
  const auto read = crawl::decode_crawl_checkpoint(text);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::Json);
  // Placed where the reader stopped: after the comma that follows the element.
  EXPECT_EQ(read.error().text(), "data did not match any variant of untagged enum SavedRequestKey at line 1 column " +
                                     std::to_string(at + 20));
}

TEST(CrawlStoreTest, WritersRefuseTextsThatAreNotUtf8) {
  // Encoding this body first shows that all its other members are writable, so the refusal after
  // the next change can come only from the added header value.
  crawl::StoredBody body{MUST(Url::parse("https://a.example/")), 200, "text/html", 1, "ab", "\"e\"", {}, false, {}};
  EXPECT_TRUE(crawl::encode_stored_body(body));
  // The byte E9 opens a three-byte UTF-8 sequence, but the text ends there.
  body.browser_headers.emplace_back("x-name", "caf\xe9");
  const auto refused = crawl::encode_stored_body(body);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Json);

  // FF occurs nowhere in UTF-8, and the 80 used as an etag below is a continuation byte with no
  // lead byte before it.
  crawl::RenderedPage page{"<p>\xff</p>", {}, true};
  EXPECT_FALSE(crawl::encode_rendered_page(page));
  EXPECT_FALSE(crawl::encode_partial_download({MUST(Url::parse("https://a.example/")), "\x80", 2, 1, "t"}));
}

// An entry whose compact text has exactly `size` bytes.
s3::IndexEntry entry_of_size(std::size_t size) {
  // The entry is measured with an empty key, then the key is filled up to the wanted size. Each
  // 'k' needs no escaping and so adds exactly one byte. The size must not be below the base, or
  // the unsigned subtraction would wrap.
  s3::IndexEntry entry{"", "v", true, "2024-01-01T00:00:00Z", true, std::nullopt};
  const std::size_t base = MUST(json::encode(entry)).size();
  entry.key.assign(size - base, 'k');
  return entry;
}

TEST(S3IndexTest, ALineIsAtMost128KiBWithItsLineFeed) {
  // 131071 bytes of text and the line feed make 131072, exactly 128 KiB, the longest line
  // accepted. The reader is then given the line without its line feed.
  const std::string line = MUST(s3::encode_s3_index_entry(entry_of_size(131071)));
  EXPECT_EQ(line.size(), 131072u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(MUST(s3::decode_s3_index_entry(std::string_view(line).substr(0, line.size() - 1))),
            entry_of_size(131071));

  // One byte more gives 131073 with the line feed and is refused. The error text follows the
  // interface language, so the scope must be in place before the call that produces it.
  for (const auto language : {kUiRussian, kUiEnglish}) {
    UiLanguageScope scope(language);
    const auto refused = s3::encode_s3_index_entry(entry_of_size(131072));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), language == kUiEnglish
                                          ? "The S3 index is invalid or does not match the archive contents"
                                          : "Индекс S3 повреждён или не соответствует содержимому архива");
  }
  // The header line ends in a line feed too, and an empty prefix is written as "" and not left
  // out.
  const auto header = MUST(s3::encode_s3_index_header({1, "b", "", "eu-west-1", false}));
  EXPECT_EQ(header,
            "{\"format\":1,\"bucket\":\"b\",\"prefix\":\"\",\"region\":\"eu-west-1\",\"includes_versions\":false}\n");
}

TEST(S3IndexTest, ObjectFilePathIsTheDigestOfTheEscapedKeyArray) {
  // Digests of the bytes ["photos/a.jpg",null], ["photos/a.jpg","3HL4kqtJ"]
  // and ["a\"b\\c\u0001",null], taken with sha256sum.
  EXPECT_EQ(MUST(s3::s3_object_file_path("photos/a.jpg", std::nullopt)),
            "objects/789ef2d0a153df24c9bf22e8b86576767dab72d70b0488c3053c692ed0fb80a4");
  // The same key with a version id gets another path, so versions of one object do not share a
  // file.
  EXPECT_EQ(MUST(s3::s3_object_file_path("photos/a.jpg", "3HL4kqtJ")),
            "objects/8eea98bb9b312e8b9d94a41dec2fa2dca13fb865afad21d3b8435c8dbde76944");
  // A quote, a backslash and a control character all need JSON escapes. The digest covers the
  // escaped bytes, so a different spelling of the escape would change the path.
  EXPECT_EQ(MUST(s3::s3_object_file_path("a\"b\\c\x01", std::nullopt)),
            "objects/aaaaaf831dada71563c17a6140f8f8343a364548dd72587acfc05683707fd9cb");
  // A key that is not UTF-8 has no JSON form to take a digest of, so it gets no path.
  EXPECT_FALSE(s3::s3_object_file_path("\xff", std::nullopt));
}

// The fraction is cut to whole microseconds, not rounded: 123456789 ns gives .123456, where
// rounding would give .123457. Likewise 999 ns is less than one microsecond and leaves no fraction
// at all, while 1000 ns gives .000001.
TEST(S3IndexTest, LastModifiedKeepsMicrosecondsWithoutTrailingZeros) {
  using namespace std::chrono;
  const sys_seconds base = sys_days{2024y / February / 29} + 23h + 5min + 9s;
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0, "2024-02-29T23:05:09Z"},
      {500000000, "2024-02-29T23:05:09.5Z"},
      {1000, "2024-02-29T23:05:09.000001Z"},
      {999, "2024-02-29T23:05:09Z"},
      {123456789, "2024-02-29T23:05:09.123456Z"},
  };
  for (const auto& [nanoseconds, text] : cases) EXPECT_EQ(s3::format_s3_last_modified({base, nanoseconds}), text);
  // A value-initialised time is the Unix epoch with zero nanoseconds.
  EXPECT_EQ(s3::format_s3_last_modified({}), "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace moor
