// Browser rendering inside the crawl, end to end: a site served by a real
// nginx on 127.0.0.1 whose links and text are built by a script, rendered in
// Debian's Chromium (started through testing/peers/chromium_as_user.sh when
// the tests run as root).
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "moor-core/cancel/block_on.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/testing/chromium_peer.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/browser/chromium_launch.h"
#include "moor-core/web/browser/page_capture.h"
#include "moor-core/web/crawl/nginx_site_test_support.h"
#include "moor-core/web/crawl/site_backup.h"

namespace moor::web {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using moor::testing::read_file;
using moor::testing::TempDir;
using moor::testing::write_file;

constexpr CaptureTimings kPatientTimings{std::chrono::seconds(120)};

void write_scripted_site(const fs::path& site) {
  write_file(site / "index.html",
             "<!doctype html><html><head><title>Home</title><script src=\"app.js\"></script></head>"
             "<body><h1>Home</h1><div id=\"menu\"></div></body></html>");
  write_file(site / "app.js",
             "document.addEventListener('DOMContentLoaded', () => {\n"
             "  const link = document.createElement('a');\n"
             "  link.href = 'built.html';\n"
             "  link.textContent = 'built by script';\n"
             "  document.getElementById('menu').appendChild(link);\n"
             "  const note = document.createElement('p');\n"
             "  note.textContent = 'text from the script';\n"
             "  document.body.appendChild(note);\n"
             "});\n");
  write_file(site / "built.html", "<!doctype html><html><body><p>found through the script</p></body></html>");
  // Asked for by the browser itself.
  write_file(site / "favicon.ico", std::string(64, 'I'));
}

// Serves the files of the offline copy to a browser loading it from
// "http://offline.test/", remembering what the page asked for.
class OfflineFolder final : public CaptureFetcher {
 public:
  explicit OfflineFolder(fs::path root) : m_root(std::move(root)) {}
  asio::awaitable<Result<std::optional<BrowserResponse>>> fetch(crawl::BrowserRequest request) override {
    requests.push_back(request.url.href());
    if (request.url.host() != "offline.test") co_return std::nullopt;
    const fs::path file = m_root / std::string(request.url.path()).substr(1);
    if (!fs::is_regular_file(file)) co_return std::nullopt;
    co_return BrowserResponse{200, {}, read_file(file)};
  }
  std::vector<std::string> requests;

 private:
  fs::path m_root;
};

class SiteRenderTest : public test::NginxSiteTest {
 protected:
  void SetUp() override {
    require_site("index.html");
    if (IsSkipped() || HasFatalFailure()) return;
    MOOR_REQUIRE_CHROMIUM();
    write_scripted_site(peer.site_dir());
    options.browser_render = true;
    // A loaded machine must not turn a slow page into an unsettled one.
    step.capture_timings = kPatientTimings;
    options.max_depth = 3;
    options.parallel_downloads = 2;
  }
  void TearDown() override { ::unsetenv("QUILLMOOR_CHROMIUM"); }
};

TEST_F(SiteRenderTest, ScriptBuiltLinksAreCrawledAndTheOfflineCopyIsTheRenderedPage) {
  Result<SiteCapture> capture = run(dir.path() / "ws");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  const crawl::Report& report = capture->report;
  std::set<std::string> paths;
  for (const crawl::Resource& r : report.resources) paths.insert(std::string(Url::parse(r.url)->path()));
  // built.html is named only by the script: the raw page has no link to it.
  EXPECT_EQ(paths, (std::set<std::string>{"/index.html", "/app.js", "/built.html", "/favicon.ico"}));
  EXPECT_TRUE(report.issues.empty()) << report.issues.front().reason;
  ASSERT_FALSE(report.resources.empty());
  const crawl::Resource& home = report.resources.front();
  EXPECT_TRUE(home.rendered);
  // The original copy keeps the bytes the server sent.
  EXPECT_EQ(read_file(capture->folder.path() / home.original_path), read_file(peer.site_dir() / "index.html"));

  const fs::path offline = capture->folder.path() / "offline";
  const std::string page = read_file(capture->folder.path() / home.offline_path);
  EXPECT_NE(page.find("text from the script"), std::string::npos) << page;
  EXPECT_NE(page.find("built.html"), std::string::npos) << page;

  // The offline copy in a browser: every request it makes stays in its folder.
  asio::io_context io;
  Result<std::unique_ptr<BrowserHandle>> browser = start_chromium(io, {});
  ASSERT_TRUE(browser) << browser.error().report();
  OfflineFolder folder(offline);
  const std::string relative = fs::relative(capture->folder.path() / home.offline_path, offline).string();
  Result<CapturedPage> shown =
      block_on(io, capture_rendered_page(**browser, "http://offline.test/" + relative,
                                         BrowserResponse{200, {{"content-type", "text/html"}}, page}, &folder, true,
                                         kPatientTimings));
  ASSERT_TRUE(shown) << shown.error().report();
  EXPECT_NE(shown->html.find("text from the script"), std::string::npos) << shown->html;
  for (const std::string& url : folder.requests) {
    EXPECT_TRUE(url.starts_with("http://offline.test/")) << url;
    EXPECT_TRUE(fs::is_regular_file(offline / url.substr(std::string("http://offline.test/").size()))) << url;
  }
}

// A rendered page's copy is read in the live page's mode: a standards page
// keeps "<!DOCTYPE html>", and a page that a malformed doctype put in quirks
// mode gets a declaration that does the same (before, the copy of every
// rendered page had none and so was read in quirks mode). Chromium reads
// each copy back in that mode.
TEST_F(SiteRenderTest, EachRenderedPagesCopyIsReadInTheLivePagesMode) {
  write_file(peer.site_dir() / "index.html",
             "<!DOCTYPE html><html><body><a href=\"quirks.html\">quirks</a></body></html>");
  write_file(peer.site_dir() / "quirks.html", "<!DOCTYPE html lang=\"en\"><html><body><p>old</p></body></html>");
  Result<SiteCapture> capture = run(dir.path() / "ws");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  std::map<std::string, crawl::Resource> pages;
  for (const crawl::Resource& r : capture->report.resources) pages[std::string(Url::parse(r.url)->path())] = r;
  ASSERT_TRUE(pages.contains("/index.html") && pages.contains("/quirks.html"));

  const fs::path offline = capture->folder.path() / "offline";
  asio::io_context io;
  Result<std::unique_ptr<BrowserHandle>> browser = start_chromium(io, {});
  ASSERT_TRUE(browser) << browser.error().report();
  OfflineFolder folder(offline);
  for (const auto& [path, declaration] : {std::pair{"/index.html", "<!DOCTYPE html><html>"},
                                          std::pair{"/quirks.html", "<!DOCTYPE html PUBLIC><html>"}}) {
    SCOPED_TRACE(path);
    const crawl::Resource& page = pages[path];
    EXPECT_TRUE(page.rendered);
    const std::string copy = read_file(capture->folder.path() / page.offline_path);
    EXPECT_TRUE(copy.starts_with(declaration)) << copy;
    const std::string relative = fs::relative(capture->folder.path() / page.offline_path, offline).string();
    Result<CapturedPage> shown =
        block_on(io, capture_rendered_page(**browser, "http://offline.test/" + relative,
                                           BrowserResponse{200, {{"content-type", "text/html"}}, copy}, &folder,
                                           false, kPatientTimings));
    ASSERT_TRUE(shown) << shown.error().report();
    EXPECT_TRUE(shown->html.starts_with(declaration)) << shown->html;
  }
}

TEST_F(SiteRenderTest, AFailedCaptureIsAnIssueAndTheNextPageGetsANewBrowser) {
  // The script grows the page past the 8 MiB a rendered page may have.
  write_file(peer.site_dir() / "index.html",
             "<!doctype html><html><head><script src=\"huge.js\"></script></head>"
             "<body><a href=\"next.html\">next</a></body></html>");
  write_file(peer.site_dir() / "huge.js",
             "document.addEventListener('DOMContentLoaded', () => {\n"
             "  const p = document.createElement('p');\n"
             "  p.textContent = 'x'.repeat(9 * 1024 * 1024);\n"
             "  document.body.appendChild(p);\n"
             "});\n");
  write_file(peer.site_dir() / "next.html", "<!doctype html><html><body><p>next page</p></body></html>");
  Result<SiteCapture> capture = run(dir.path() / "ws");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  const crawl::Report& report = capture->report;
  ASSERT_EQ(report.issues.size(), 1U);
  EXPECT_TRUE(report.issues[0].url.ends_with("/index.html")) << report.issues[0].url;
  EXPECT_TRUE(report.issues[0].reason.starts_with("Could not capture the rendered page: "))
      << report.issues[0].reason;
  std::map<std::string, bool> rendered;
  for (const crawl::Resource& r : report.resources) rendered[std::string(Url::parse(r.url)->path())] = r.rendered;
  // The link came from the raw page; the next page was rendered by a new browser.
  ASSERT_TRUE(rendered.contains("/index.html") && rendered.contains("/next.html"));
  EXPECT_FALSE(rendered["/index.html"]);
  EXPECT_TRUE(rendered["/next.html"]);
}

// A CDN origin whose robots.txt answers 500, met first by the browser's own
// request for an image: the crawl ends as it does for a queued request. The
// capture stops there (robots.txt asked once, no image fetched) and the
// site's next page is never requested.
TEST_F(SiteRenderTest, ARobotsStopMetByABrowserRequestEndsTheCrawl) {
  moor::testing::ScriptedHttpPeer cdn(
      R"({"routes":{"/robots.txt":[{"status":500,"body":"down"}],"*":[{"status":200,"body":"x"}]}})");
  MOOR_REQUIRE(cdn.started(), "the scripted HTTP server did not start");
  write_file(peer.site_dir() / "index.html", "<!doctype html><html><body><img src=\"" + cdn.base() +
                                                 "/a.png\"><img src=\"" + cdn.base() +
                                                 "/b.png\"><a href=\"next.html\">next</a></body></html>");
  write_file(peer.site_dir() / "next.html", "<!doctype html><html><body><p>next page</p></body></html>");
  options.cdn_origins = {cdn.base()};
  options.parallel_downloads = 1;
  Result<SiteCapture> capture = run(dir.path() / "ws");
  ASSERT_TRUE(capture) << capture.error().chain_text();

  const crawl::Report& report = capture->report;
  EXPECT_TRUE(report.partial);
  ASSERT_EQ(report.issues.size(), 1U);
  EXPECT_TRUE(report.issues[0].url == cdn.base() + "/a.png" || report.issues[0].url == cdn.base() + "/b.png")
      << report.issues[0].url;
  EXPECT_EQ(report.issues[0].reason, "Stopped crawling because robots.txt returned HTTP 500");
  EXPECT_EQ(test::count_occurrences(cdn.requests(), "\"/robots.txt\""), 1U) << cdn.requests();
  EXPECT_EQ(test::count_occurrences(cdn.requests(), ".png\""), 0U) << cdn.requests();
  EXPECT_EQ(peer.access_log().find("/next.html"), std::string::npos) << peer.access_log();
}

TEST_F(SiteRenderTest, ABrowserThatCannotStartEndsTheCrawl) {
  ::setenv("QUILLMOOR_CHROMIUM", (dir.path() / "no-such-browser").c_str(), 1);
  Result<SiteCapture> capture = run(dir.path() / "ws");
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().text(), "Could not start Chromium for capture") << capture.error().report();
  // The browser is started before the first request.
  EXPECT_TRUE(peer.access_log().empty()) << peer.access_log();
}

}  // namespace
}  // namespace moor::web
