// The crawl engine and the site step against a real nginx on 127.0.0.1.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/transfer/transfer_event_sink.h"
#include "moor-core/web/crawl/nginx_site_test_support.h"
#include "moor-core/web/crawl/site_backup.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using moor::testing::TempDir;
using moor::testing::write_file;

void write_site(const fs::path& site) {
  fs::create_directories(site / "private");
  write_file(site / "index.html",
             "<html><head><link rel=stylesheet href=style.css></head><body>"
             "<a href=page2.html>2</a><a href=/private/secret.html>s</a><img src=logo.png></body></html>");
  write_file(site / "page2.html", "<html><body><a href=page3.html>3</a><a href=index.html>home</a></body></html>");
  write_file(site / "page3.html", "<html><body>deep</body></html>");
  write_file(site / "style.css", "body { background: url(bg.png) }");
  write_file(site / "logo.png", std::string(3000, 'L'));
  write_file(site / "bg.png", std::string(2000, 'B'));
  write_file(site / "private" / "secret.html", "<html>secret</html>");
  write_file(site / "robots.txt", "User-agent: *\nDisallow: /private/\n");
}

class SiteBackupTest : public test::NginxSiteTest {
 protected:
  // The base's require_site can skip or fail the test, but a GoogleTest skip or fatal failure
  // returns only from the function it occurs in. SetUp therefore has to ask before it touches the
  // peer's folder.
  void SetUp() override {
    require_site("index.html");
    if (IsSkipped() || HasFatalFailure()) return;
    write_site(peer.site_dir());
    // Depth 3 leaves room for page3.html at two links, so the depth limit plays no part unless a
    // test lowers it.
    options.max_depth = 3;
    options.parallel_downloads = 4;
  }
};

TEST_F(SiteBackupTest, CrawlsSiteIntoFolderHonouringRobots) {
  std::vector<Event> secret_events;
  // The lambda bounds the sink's life: it is gone before the second run further down, so
  // secret_events holds the first crawl's events only.
  Result<SiteCapture> capture = [&] {
    TransferSinkScope sink([&](const Event& e) {
      if (e.path.ends_with("/private/secret.html")) secret_events.push_back(e);
    });
    return run(dir.path() / "ws");
  }();
  ASSERT_TRUE(capture) << capture.error().chain_text();
  const crawl::Report& report = capture->report;
  // A set, because with four parallel downloads the test should not depend on the order of the
  // resources.
  std::set<std::string> paths;
  for (const crawl::Resource& r : report.resources) {
    paths.insert(std::string(Url::parse(r.url)->path()));
    EXPECT_TRUE(fs::is_regular_file(capture->folder.path() / r.original_path)) << r.url;
    // The reported size must be the size on disk, for example 3000 for logo.png.
    EXPECT_EQ(fs::file_size(capture->folder.path() / r.original_path), r.bytes);
  }
  EXPECT_EQ(paths, (std::set<std::string>{"/index.html", "/page2.html", "/page3.html", "/style.css", "/logo.png",
                                          "/bg.png"}));
  EXPECT_EQ(report.entrypoint, "offline/index.html");
  // A page robots.txt disallows is left out by the crawl's own rules: an
  // omission, never asked for, its transfer skipped, and the crawl complete.
  EXPECT_FALSE(report.partial);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(report.issues.empty()) << report.issues.front().reason;
  // Fatal, because the next lines index the first omission.
  ASSERT_EQ(report.omissions.size(), 1u);
  EXPECT_TRUE(report.omissions[0].url.ends_with("/private/secret.html")) << report.omissions[0].url;
  EXPECT_EQ(report.omissions[0].reason, "Blocked by robots.txt");
  EXPECT_EQ(report.omitted_count, 1u);
  EXPECT_EQ(peer.access_log().find("/private/"), std::string::npos) << peer.access_log();
  ASSERT_EQ(secret_events.size(), 2u);
  EXPECT_EQ(secret_events[0].status, EventStatus::Started);
  EXPECT_EQ(secret_events[1].status, EventStatus::Skipped);
  EXPECT_EQ(secret_events[1].reason, "Blocked by robots.txt");
  // The offline copy: every resource at its offline path, saved links made relative.
  for (const crawl::Resource& r : report.resources) {
    EXPECT_TRUE(fs::is_regular_file(capture->folder.path() / r.offline_path)) << r.offline_path;
  }
  const std::string index = moor::testing::read_file(capture->folder.path() / "offline" / "index.html");
  // The site's own markup writes href=page2.html without quotes, so the quoted form is found only
  // if the offline copy was rewritten; a plain copy of the page would not match.
  EXPECT_NE(index.find("href=\"page2.html\""), std::string::npos) << index;
  EXPECT_NE(index.find("src=\"logo.png\""), std::string::npos) << index;
  // What the crawl did not save keeps its absolute address.
  EXPECT_NE(index.find("/private/secret.html\""), std::string::npos) << index;
  const std::string json = moor::testing::read_file(capture->folder.path() / "http-report.json");
  // Searching the raw text shows that the key itself is absent, which a key written with an empty
  // value would not pass.
  EXPECT_EQ(json.find("previous_archive"), std::string::npos);
  EXPECT_EQ(json.find("auth_version"), std::string::npos);
  ASSERT_TRUE(crawl::decode_crawl_report(json));
  EXPECT_EQ(*crawl::decode_crawl_report(json), report);

  // A finished workspace gives the same report again without a request.
  const std::string log_before = peer.access_log();
  // The same workspace folder as the first run, so its finished checkpoint and bodies are found;
  // the unchanged access log then rules out even a request for robots.txt.
  Result<SiteCapture> again = run(dir.path() / "ws");
  ASSERT_TRUE(again) << again.error().chain_text();
  EXPECT_EQ(again->report, report);
  EXPECT_EQ(peer.access_log(), log_before);
}

TEST_F(SiteBackupTest, LimitsOfPagesAndDepth) {
  // index.html and page2.html fill the two places, so page3.html, found through page2.html, is
  // refused. The stylesheet and images are not counted as pages.
  options.max_pages = 2;
  Result<SiteCapture> capture = run(dir.path() / "pages");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  std::size_t pages = 0;
  // The comparison adds 1 for an HTML resource and 0 for others.
  for (const crawl::Resource& r : capture->report.resources) pages += r.content_type.starts_with("text/html");
  EXPECT_EQ(pages, 2u);
  // The page refused for the limit is an issue of the report, not an omission.
  const auto limit_reached = [](const crawl::Issue& i) { return i.reason == "The crawl reached the page limit"; };
  // Fatal, because the find_if below is dereferenced and needs a match. Exactly one also shows
  // that the disallowed page is not refused for the limit as well.
  ASSERT_EQ(std::count_if(capture->report.issues.begin(), capture->report.issues.end(), limit_reached), 1);
  EXPECT_NE(std::find_if(capture->report.issues.begin(), capture->report.issues.end(), limit_reached)
                ->url.find("/page3.html"),
            std::string::npos);
  EXPECT_TRUE(std::none_of(capture->report.omissions.begin(), capture->report.omissions.end(), limit_reached));

  // The page limit is raised again so that only the depth can hold this crawl back. At depth 0 the
  // start page is saved but its link to page2.html is not followed.
  options.max_pages = 200;
  options.max_depth = 0;
  // A folder of its own keeps the first crawl's finished checkpoint out of this one.
  capture = run(dir.path() / "depth");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  EXPECT_GT(capture->report.depth_limited, 0u);
  for (const crawl::Resource& r : capture->report.resources) EXPECT_EQ(r.url.find("page2"), std::string::npos);
}

TEST_F(SiteBackupTest, StartPageFailureAndMissingBody) {
  // write_site makes no missing.html, so nginx answers 404. For the start page that fails the
  // whole run instead of becoming an issue in a report.
  start = "http://127.0.0.1:" + std::to_string(peer.http_port()) + "/missing.html";
  Result<SiteCapture> capture = run(dir.path() / "missing");
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().text(), "The home page returned HTTP 404");

  start = "http://127.0.0.1:" + std::to_string(peer.http_port()) + "/index.html";
  capture = run(dir.path() / "ws");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path() / "ws")) {
    // Only the bodies go; whatever else the workspace holds stays, including the record that the
    // crawl finished.
    if (e.path().extension() == ".body") fs::remove(e.path());
  }
  // The finished checkpoint no longer has its bodies: the crawl starts afresh.
  capture = run(dir.path() / "ws");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  // The full set again: three pages, the stylesheet and two images.
  EXPECT_EQ(capture->report.resources.size(), 6u);
}

// Two scripted servers: the site, and a CDN origin whose robots.txt answers
// 500. The first asset from the CDN meets that status and the crawl ends
// there: the CDN's robots.txt is asked once and the site's next page never.
TEST(SiteRobotsStopTest, AnUnusableRobotsStatusOfACdnOriginEndsTheCrawl) {
  // The expected reason is compared as English text, so the interface language is fixed for the
  // test.
  UiLanguageScope english(kUiEnglish);
  moor::testing::ScriptedHttpPeer cdn(
      R"({"routes":{"/robots.txt":[{"status":500,"body":"down"}],"*":[{"status":200,"body":"x"}]}})");
  MOOR_REQUIRE(cdn.started(), "the scripted HTTP server did not start");
  // Both images stand before the link, so a.png is the first CDN request and b.png and /page2 are
  // still waiting when the crawl stops. The attributes are unquoted so that the page fits into a
  // JSON string without escaping.
  const std::string home = "<html><body><img src=" + cdn.base() + "/a.png><img src=" + cdn.base() +
                           "/b.png><a href=/page2>2</a></body></html>";
  // An answer left open after "body":, to be completed by a quoted string and the closing brace.
  const std::string html = R"({"status":200,"headers":[["Content-Type","text/html"]],"body":)";
  moor::testing::ScriptedHttpPeer site(R"({"routes":{"/robots.txt":[{"status":404}],"/":[)" + html + "\"" + home +
                                       "\"}],\"/page2\":[" + html + R"("<html>2</html>"}]}})");
  ASSERT_TRUE(site.started());
  moor::testing::TempDir dir("moor-web-robots-stop-");
  HttpOptions options;
  options.parallel_downloads = 1;
  options.cdn_origins = {cdn.base()};
  Result<SiteCapture> capture = run_http_site_backup(site.base() + "/", options, dir / "ws", std::nullopt,
                                                     std::make_shared<const HttpCredentials>());
  // The stop is not an error of the run: a capture comes back, and its report is marked partial
  // with the one issue that ended it.
  ASSERT_TRUE(capture) << capture.error().chain_text();

  const crawl::Report& report = capture->report;
  EXPECT_TRUE(report.partial);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].url, cdn.base() + "/a.png");
  EXPECT_EQ(report.issues[0].reason, "Stopped crawling because robots.txt returned HTTP 500");
  // The path is searched with its JSON quotes, so only a whole path counts.
  EXPECT_EQ(test::count_occurrences(cdn.requests(), "\"/robots.txt\""), 1u);
  EXPECT_EQ(test::count_occurrences(cdn.requests(), "\"/b.png\""), 0u);
  EXPECT_EQ(test::count_occurrences(site.requests(), "\"/page2\""), 0u);
}

}  // namespace
}  // namespace moor::web
