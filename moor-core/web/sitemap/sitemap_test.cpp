/*
 * These tests pin down how sitemap documents are read, how robots.txt names them and how a
 * discovery turns them into page URLs. Bodies are built in memory, plain or gzipped, so nothing is
 * fetched. The discovery tests follow one call order: begin with the robots text or null, then
 * next_document and take_answer in turn until no document is left, then found. Problems met on the
 * way are checked in the crawl report, which the caller owns and passes to each step.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/web/sitemap/sitemap_discovery.h"
#include "moor-core/web/sitemap/sitemap_document.h"

namespace moor::web {
namespace {

Url url(std::string_view text) { return MUST(Url::parse(text)); }

// Compresses in one call. This works because deflateBound gives the worst-case output size, so a
// single deflate with Z_FINISH must reach Z_STREAM_END; a smaller buffer could stop early with
// output pending.
std::string gzip(std::string_view data) {
  z_stream s{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of the zlib
  // ones. Without it the body would not start with 1F 8B and would not be inflated.
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case, so the unused tail is cut off to leave just the gzip
  // stream.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// The locs go into the XML unescaped, so a loc holding "&" or "<" would make the document
// malformed.
std::string urlset(const std::vector<std::string>& locs) {
  std::string xml = R"(<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
  for (const std::string& loc : locs) xml += "<url><loc>" + loc + "</loc></url>";
  return xml + "</urlset>";
}

class SitemapTest : public ::testing::Test {
 protected:
  // The expected error texts are English, and texts follow the thread's language, so the scope
  // must live as long as each test body.
  UiLanguageScope m_english{kUiEnglish};
};

// In the first row the second loc counts although it has spaces and a fragment, while "not a url"
// is skipped, which gives 2. In the prefixed row the root is in the Sitemaps namespace, so the
// bare "sitemap" entry, which is in no namespace, does not count, and 1 remains. The oversized row
// is tiny when compressed: the limit is measured on the 2097153 inflated bytes.
TEST_F(SitemapTest, DocumentsTable) {
  const std::string not_sitemap = "Expected an XML sitemap or sitemap index";
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: success
    std::size_t locations;
  };
  const Case cases[] = {
      {"urlset", urlset({"https://e.org/a", " https://e.org/b#x ", "not a url"}), "", 2},
      {"no namespace", "<urlset><url><loc>https://e.org/a</loc></url></urlset>", "", 1},
      {"prefixed",
       R"(<s:sitemapindex xmlns:s="http://www.sitemaps.org/schemas/sitemap/0.9">)"
       R"(<s:sitemap><s:loc>https://e.org/s1.xml</s:loc></s:sitemap><sitemap><loc>https://e.org/x</loc></sitemap>)"
       "</s:sitemapindex>",
       "", 1},
      {"foreign namespace",
       R"(<sitemapindex xmlns="urn:other"><sitemap><loc>https://e.org/</loc></sitemap></sitemapindex>)", not_sitemap,
       0},
      {"other root", "<html></html>", not_sitemap, 0},
      {"doctype refused", R"(<!DOCTYPE urlset [<!ENTITY x "y">]><urlset></urlset>)",
       "document type declarations are not allowed", 0},
      {"gzip", gzip(urlset({"https://e.org/z"})), "", 1},
      {"gzip beyond 2 MiB", gzip(std::string(kSitemapBodyLimit + 1, ' ')),
       "The response exceeds the resource size limit", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<SitemapDocument> read = read_sitemap_document(c.body, "text/xml");
    // A successful read is mapped to the empty string, so one comparison covers both outcomes and
    // shows the error text on a mismatch.
    EXPECT_EQ(read ? "" : read.error().text(), c.error);
    if (read) {
      EXPECT_EQ(read->locations.size(), c.locations);
    }
  }
  EXPECT_FALSE(read_sitemap_document("<urlset><url>", "text/xml"));
  // The explicit length of 11 is needed because the fourth byte is NUL; without it the string
  // would end after three bytes.
  Result<std::string> corrupt = inflate_sitemap_body(std::string("\x1F\x8B\x08\x00garbage", 11));
  ASSERT_FALSE(corrupt);
  EXPECT_TRUE(corrupt.error().text().starts_with("gzip: "));
}

// A space before the colon and upper case are accepted, but "sitemaps" is a different name. The
// spaces around the first URL stay in the view, since trimming is left to the later parse, and a
// last line without a line break still counts.
TEST_F(SitemapTest, RobotsSitemapLines) {
  auto lines =
      robots_sitemap_lines("User-agent: *\r\nSITEMAP : https://e.org/a.xml # main\r\nsitemaps: x\nSitemap:b");
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], " https://e.org/a.xml ");
  EXPECT_EQ(lines[1], "b");
}

// Drives a discovery the way the engine does, answering from a table.
struct Driver {
  std::map<std::string, Result<SitemapAnswer>> answers;
  std::vector<std::string> fetched;

  // Documents are asked for one at a time, because an answer that is a sitemap index can add
  // further documents to the queue. A URL missing from the table is answered with 404. With
  // robots_ok false, just the path "/blocked" is refused.
  std::vector<Url> run(SitemapDiscovery& discovery, crawl::Report& report, bool robots_ok = true) {
    while (auto document = discovery.next_document(report)) {
      fetched.push_back(document->href());
      auto it = answers.find(document->href());
      Result<SitemapAnswer> answer =
          it != answers.end() ? it->second : Result<SitemapAnswer>(SitemapAnswer{404, "", ""});
      Result<void> taken = discovery.take_answer(
          report, *document, answer,
          [robots_ok](const Url& u) -> Result<bool> { return robots_ok || u.path() != "/blocked"; },
          [] { return false; }, false);
      // A failed document, such as a 404, must still be taken successfully: it belongs in the
      // report and does not end the discovery.
      EXPECT_TRUE(taken);
    }
    return discovery.found();
  }
};

CrawlScope make_scope(HttpOptions options = {}) {
  return MUST(build_crawl_scope(url("https://e.org/"), std::make_shared<HttpOptions>(std::move(options))));
}

TEST_F(SitemapTest, MissingDefaultIsSilentButNamedOnesAreIssues) {
  CrawlScope scope = make_scope();
  crawl::Report report;
  SitemapDiscovery quiet(scope);
  // Null stands for no robots.txt text, which makes the discovery fall back to /sitemap.xml on the
  // start host.
  quiet.begin(report, nullptr);
  Driver driver;
  EXPECT_TRUE(driver.run(quiet, report).empty());
  EXPECT_EQ(driver.fetched, std::vector<std::string>{"https://e.org/sitemap.xml"});
  EXPECT_TRUE(report.issues.empty());

  SitemapDiscovery named(scope);
  const std::string robots = "Sitemap: https://e.org/missing.xml\nSitemap: https://other.org/s.xml\n";
  // Named sitemaps replace the default, so /sitemap.xml is not fetched here. The one on other.org
  // is not fetched either and adds no issue. The report is shared with the quiet run, so the
  // single issue also shows that the first run added none.
  named.begin(report, &robots);
  Driver second;
  second.run(named, report);
  EXPECT_EQ(second.fetched, std::vector<std::string>{"https://e.org/missing.xml"});
  ASSERT_EQ(report.issues.size(), 1U);
  EXPECT_EQ(report.issues[0].reason, "Could not read the sitemap: HTTP 404");
  EXPECT_TRUE(report.partial);
}

TEST_F(SitemapTest, DocumentLimitFromRobotsLines) {
  CrawlScope scope = make_scope();
  crawl::Report report;
  std::string robots;
  for (int i = 0; i < 20; ++i) robots += "Sitemap: https://e.org/s" + std::to_string(i) + ".xml\n";
  SitemapDiscovery discovery(scope);
  discovery.begin(report, &robots);
  Driver driver;
  // Only the first 16 of the 20 named documents get an answer. A 17th fetch would get a 404 and
  // show up both in the fetched list and as another issue.
  for (int i = 0; i < 16; ++i)
    driver.answers.emplace("https://e.org/s" + std::to_string(i) + ".xml", SitemapAnswer{200, "", urlset({})});
  driver.run(discovery, report);
  EXPECT_EQ(driver.fetched.size(), 16U);
  ASSERT_EQ(report.issues.size(), 1U);
  EXPECT_EQ(report.issues[0].url, "https://e.org/robots.txt");
  EXPECT_EQ(report.issues[0].reason, "The sitemap document limit was reached");
}

// The page list is reached through an index, and its gzip body is recognised without a content
// type. Of its 34 locs, 30 are excluded by path, one is on another host, one is blocked, and the
// two equal ones yield a single page.
TEST_F(SitemapTest, PagesAreFilteredCountedAndCapped) {
  HttpOptions options;
  options.exclude_paths = {"/x"};
  CrawlScope scope = make_scope(options);
  crawl::Report report;
  std::vector<std::string> locs;
  for (int i = 0; i < 30; ++i) locs.push_back("https://e.org/x/" + std::to_string(i));
  locs.push_back("https://other.org/a");
  locs.push_back("https://e.org/blocked");
  locs.push_back("https://e.org/ok");
  locs.push_back("https://e.org/ok");
  SitemapDiscovery discovery(scope);
  discovery.begin(report, nullptr);
  Driver driver;
  driver.answers.emplace(
      "https://e.org/sitemap.xml",
      SitemapAnswer{
          200, "application/xml",
          R"(<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9"><sitemap><loc>https://e.org/pages.xml</loc></sitemap>)"
          R"(<sitemap><loc>https://other.org/s.xml</loc></sitemap></sitemapindex>)"});
  driver.answers.emplace("https://e.org/pages.xml", SitemapAnswer{200, "", gzip(urlset(locs))});
  std::vector<Url> found = driver.run(discovery, report, false);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].href(), "https://e.org/ok");
  // Two foreign URLs occur, s.xml in the index and /a among the pages, yet the count is 1.
  EXPECT_EQ(report.skipped_external, 1U);
  // 30 excluded plus 1 blocked make 31. The detail list holds just 26: 25 for the excluded paths
  // and the blocked one, which still gets its entry after the others were cut short. The count
  // therefore must not be derived from the list's size.
  EXPECT_EQ(report.omitted_count, 31U);
  EXPECT_EQ(report.omissions.size(), 26U);
  EXPECT_EQ(report.omissions.back().reason, "Blocked by robots.txt");

  // A fresh report keeps the issues of the first part out of the count. With 2001 distinct pages,
  // one more than fits, the surplus is dropped and a single issue is added.
  crawl::Report capped;
  std::vector<std::string> many;
  for (int i = 0; i < 2001; ++i) many.push_back("https://e.org/p" + std::to_string(i));
  SitemapDiscovery big(scope);
  big.begin(capped, nullptr);
  Driver big_driver;
  big_driver.answers.emplace("https://e.org/sitemap.xml", SitemapAnswer{200, "", urlset(many)});
  EXPECT_EQ(big_driver.run(big, capped).size(), 2000U);
  ASSERT_EQ(capped.issues.size(), 1U);
  EXPECT_EQ(capped.issues[0].reason, "The crawl reached the discovered URL limit");
}

// An error from the robots check, unlike a failed document, comes back from take_answer with its
// text unchanged. Driver is not used here because its run expects each answer to be taken
// successfully.
TEST_F(SitemapTest, RobotsFailureEndsTheCall) {
  CrawlScope scope = make_scope();
  crawl::Report report;
  SitemapDiscovery discovery(scope);
  discovery.begin(report, nullptr);
  auto document = discovery.next_document(report);
  ASSERT_TRUE(document);
  Result<void> taken = discovery.take_answer(
      report, *document, SitemapAnswer{200, "", urlset({"https://e.org/a"})},
      [](const Url&) -> Result<bool> {
        return Error(ErrorKind::Message, "Stopped crawling because robots.txt returned HTTP 500");
      },
      [] { return false; }, false);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text(), "Stopped crawling because robots.txt returned HTTP 500");
}

}  // namespace
}  // namespace moor::web
