/*
 * Drives admit and the two note functions against one real scope, a site section with an excluded
 * path and a depth limit of 2. Each test offers URLs through the fixture and then reads the queue,
 * the seen set and the report, which start empty for every test because the framework builds a new
 * fixture each time. Reasons are compared as English text, so the fixture also sets the interface
 * language.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/web/scope/crawl_admission.h"

namespace moor::web {
namespace {

using crawl::CrawlJob;
using crawl::ResourceRole;

Url url(std::string_view text) { return MUST(Url::parse(text)); }

// The engine's admission state around one scope, with verbs for the scenario.
class CrawlAdmissionTest : public ::testing::Test {
 protected:
  CrawlAdmissionTest() {
    HttpOptions options;
    options.restrict_to_section = true;
    options.exclude_paths = {"/docs/private"};
    m_report.limits.max_depth = 2;
    m_scope = MUST(build_crawl_scope(url("https://example.org/docs/"), std::make_shared<HttpOptions>(options)));
  }

  void offer(std::string_view text, std::uint64_t depth = 1, crawl::RequestHeaders headers = {},
             ResourceRole role = ResourceRole::Page) {
    admit(m_queue, m_seen, m_report, m_scope, CrawlJob{url(text), depth, role, std::move(headers)});
  }

  UiLanguageScope m_english{kUiEnglish};
  CrawlScope m_scope;
  std::deque<CrawlJob> m_queue;
  crawl::SeenRequests m_seen;
  crawl::Report m_report;
};

// Refused entries never reach the seen set, so three offers of one foreign URL count three times.
// With the blog link that makes 4 external skips; the path filter adds a fifth omission but no
// external skip.
TEST_F(CrawlAdmissionTest, RefusalsCountOccurrences) {
  for (int i = 0; i < 3; ++i) offer("https://other.org/");
  offer("https://example.org/blog/");
  offer("https://example.org/docs/private/a");
  EXPECT_EQ(m_report.skipped_external, 4U);
  EXPECT_EQ(m_report.omitted_count, 5U);
  ASSERT_EQ(m_report.omissions.size(), 5U);
  EXPECT_EQ(m_report.omissions[0].reason, "Blocked a link outside the site");
  EXPECT_EQ(m_report.omissions[3].reason, "Blocked a request outside the site section");
  EXPECT_EQ(m_report.omissions[4].reason, "The URL is excluded by the path filter");
  EXPECT_TRUE(m_queue.empty());
  EXPECT_FALSE(m_report.partial);
}

// The limit is 2: depth 2 is queued, and depth 3 is the first to be refused.
TEST_F(CrawlAdmissionTest, DepthLimitIsInclusive) {
  offer("https://example.org/docs/a", 2);
  offer("https://example.org/docs/b", 3);
  ASSERT_EQ(m_queue.size(), 1U);
  EXPECT_EQ(m_report.depth_limited, 1U);
  ASSERT_EQ(m_report.omissions.size(), 1U);
  EXPECT_EQ(m_report.omissions[0].url, "https://example.org/docs/b");
  EXPECT_EQ(m_report.omissions[0].reason, "Beyond the configured link depth");
}

// Four offers leave three entries: the second repeats the first key, and an empty header value
// differs from an absent one.
TEST_F(CrawlAdmissionTest, DuplicatesDropSilentlyAndHeadersMakeKeysDistinct) {
  offer("https://example.org/docs/a");
  offer("https://example.org/docs/a");
  offer("https://example.org/docs/a", 1, {std::string("image/webp"), std::nullopt}, ResourceRole::Asset);
  offer("https://example.org/docs/a", 1, {std::string(""), std::nullopt}, ResourceRole::Asset);
  EXPECT_EQ(m_queue.size(), 3U);
  EXPECT_EQ(m_report.omitted_count, 0U);
}

// Paths 0 to 1999 fill the set exactly. A repeat then raises no issue, while the next new URL
// raises one and leaves the queue at 2000.
TEST_F(CrawlAdmissionTest, DiscoveredUrlCap) {
  for (int i = 0; i < 2000; ++i) offer("https://example.org/docs/" + std::to_string(i));
  ASSERT_EQ(m_seen.size(), 2000U);
  offer("https://example.org/docs/0");  // seen: still silent
  EXPECT_TRUE(m_report.issues.empty());
  offer("https://example.org/docs/new");
  EXPECT_EQ(m_queue.size(), 2000U);
  ASSERT_EQ(m_report.issues.size(), 1U);
  EXPECT_EQ(m_report.issues[0].reason, "The crawl reached the discovered URL limit");
  EXPECT_TRUE(m_report.partial);
}

// The 501st call still raises the omission counter but adds no list entry.
TEST_F(CrawlAdmissionTest, ReportListsStopAt500ButCountsGoOn) {
  for (int i = 0; i < 501; ++i) {
    add_omission(m_report, "u", "r");
    add_report_issue(m_report, "u", "r");
  }
  EXPECT_EQ(m_report.omitted_count, 501U);
  EXPECT_EQ(m_report.omissions.size(), 500U);
  EXPECT_EQ(m_report.issues.size(), 500U);
}

}  // namespace
}  // namespace moor::web
