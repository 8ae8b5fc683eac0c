// Captures pages in a real headless Chromium (Debian's package, started
// through testing/peers/chromium_as_user.sh when the tests run as root),
// answered from a small in-memory crawl.
#include "moor-core/web/browser/page_capture.h"
#include "moor-core/testing/require.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/testing/chromium_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/browser/browser_errors.h"
#include "moor-core/web/browser/chromium_launch.h"

namespace moor::web {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using crawl::RequestDestination;

constexpr const char* kSite = "http://site.test/";

BrowserResponse ok_response(std::string content_type, std::string body) {
  return BrowserResponse{200, {{"Content-Type", std::move(content_type)}}, std::move(body)};
}

// The crawl as the capture sees it: stored responses by URL, some answered
// late, and the distinct requests in the order first seen.
class MemoryCrawl : public CaptureFetcher {
 public:
  // An Error stored as the response fails the whole capture. That differs from a URL without an
  // entry, for which fetch gives nullopt and only that one request is refused.
  struct Entry {
    Result<BrowserResponse> response;
    std::chrono::milliseconds delay{0};
  };

  // Adding a path again replaces both its response and its delay.
  void add(const std::string& path, Result<BrowserResponse> response, std::chrono::milliseconds delay = 0ms) {
    m_entries.insert_or_assign(std::string(kSite) + path, Entry{std::move(response), delay});
  }
  // Cancels the thread's token when `path` is asked for.
  void stop_job_at(const std::string& path) { m_stop_at = std::string(kSite) + path; }

  // The request is recorded before the lookup, so refused, failing and cancelled requests show up
  // in the list too.
  asio::awaitable<Result<std::optional<BrowserResponse>>> fetch(crawl::BrowserRequest request) override {
    if (std::find(requests.begin(), requests.end(), request) == requests.end()) requests.push_back(request);
    // Only the token is cancelled here; the fetch goes on to its lookup. The capture has to notice
    // the token itself and end as Cancelled.
    if (request.url.href() == m_stop_at) current_cancel_token()->request_cancel();
    auto found = m_entries.find(request.url.href());
    if (found == m_entries.end()) co_return std::nullopt;
    // Other fetches may run during this wait. The iterator outlives it because map insertions
    // leave iterators valid and no entry is ever erased.
    if (found->second.delay > 0ms) {
      asio::steady_timer timer(co_await asio::this_coro::executor, found->second.delay);
      // When the capture cancels its pending fetches, this wait throws, so the coroutine ends at
      // once instead of sleeping out its delay.
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (!found->second.response) co_return found->second.response.error();
    // Gives a copy, so the entry can answer the same URL again in a later capture.
    co_return *found->second.response;
  }

  // Gives the first request recorded for the path. The pointer goes into the vector, so it is good
  // only until the next capture adds a request or the list is cleared.
  const crawl::BrowserRequest* request_for(const std::string& path) const {
    for (const auto& request : requests) {
      if (request.url.href() == std::string(kSite) + path) return &request;
    }
    return nullptr;
  }

  std::vector<crawl::BrowserRequest> requests;

 private:
  // Keyed by the full URL, site included, to match the request's href.
  std::map<std::string, Entry> m_entries;
  std::string m_stop_at;
};

BrowserResponse html_page(std::string body) { return ok_response("text/html; charset=utf-8", std::move(body)); }

class PageCaptureTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use m_browser without
  // a null check.
  void SetUp() override {
    MOOR_REQUIRE_CHROMIUM();
    Result<std::unique_ptr<BrowserHandle>> started = start_chromium(m_io, {});
    ASSERT_TRUE(started) << started.error().report();
    m_browser = std::move(started).value();
  }

  // Blocks the test's thread until the capture and its fetches have ended, so the crawl's list can
  // be read right after it. Repeated calls in one test share the browser and the stored entries.
  Result<CapturedPage> capture(const std::string& path, std::optional<BrowserResponse> document, bool runs_scripts,
                               CaptureTimings timings = {}) {
    return block_on(m_io, capture_rendered_page(*m_browser, std::string(kSite) + path, std::move(document), &m_crawl,
                                                runs_scripts, timings));
  }

  // The failure tests compare error texts word for word, in English.
  UiLanguageScope m_english{kUiEnglish};
  asio::io_context m_io;
  MemoryCrawl m_crawl;
  // Declared last so that it is destroyed first, while the io_context it was started on still
  // exists.
  std::unique_ptr<BrowserHandle> m_browser;
};

const char* kHome = R"(<!doctype html><html><head>
<link rel="stylesheet" href="/style.css"><script src="/app.js"></script></head>
<body><h1>Home</h1><img src="/logo.png" width="10" height="10"><div id="late">waiting</div>
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw="></body></html>)";

// The script sits in the head, so it waits for DOMContentLoaded before touching the body. Its late
// request starts 300 ms after that, which is shorter than the 650 ms of network quiet a capture
// needs, so the capture cannot settle in the gap before the request.
const char* kApp = R"(document.addEventListener("DOMContentLoaded", () => {
  const note = document.createElement("p");
  note.id = "from-script";
  note.textContent = "script ran";
  document.body.appendChild(note);
  fetch("/submit", { method: "POST", body: "x" }).catch(() => { document.body.dataset.post = "refused"; });
  setTimeout(() => fetch("/late.json", { headers: { "Accept": "application/json" } })
    .then((r) => r.json()).then((d) => { document.getElementById("late").textContent = d.text; }), 300);
});)";

// The background image is named only in the stylesheet, so it is asked for only once the browser
// has applied the CSS. Nothing is stored for "submit".
void add_home_site(MemoryCrawl& crawl) {
  crawl.add("style.css", ok_response("text/css", "body { background: url(/bg.png); } h1 { color: red; }"));
  crawl.add("app.js", ok_response("text/javascript", kApp));
  crawl.add("logo.png", ok_response("image/png", std::string("\x89PNG\r\n\x1a\n", 8)));
  crawl.add("bg.png", ok_response("image/png", std::string("\x89PNG\r\n\x1a\n", 8)));
  // Answered late: the page must not settle while it is pending.
  crawl.add("late.json", ok_response("application/json", R"({"text":"loaded late"})"), 600ms);
}

TEST_F(PageCaptureTest, RendersFromTheCrawlAndWaitsForLateRequests) {
  add_home_site(m_crawl);
  // Passing false does not turn scripts off; it only drops the extra wait after the network is
  // quiet. The script's paragraph is therefore expected below.
  Result<CapturedPage> page = capture("", html_page(kHome), false);
  ASSERT_TRUE(page) << page.error().report();
  EXPECT_TRUE(page->settled);
  EXPECT_NE(page->html.find("<p id=\"from-script\">script ran</p>"), std::string::npos) << page->html;
  EXPECT_NE(page->html.find("<div id=\"late\">loaded late</div>"), std::string::npos) << page->html;
  // The POST never reached the crawl; the browser saw it refused.
  EXPECT_NE(page->html.find("data-post=\"refused\""), std::string::npos) << page->html;
  EXPECT_EQ(m_crawl.request_for("submit"), nullptr);

  ASSERT_NE(m_crawl.request_for("style.css"), nullptr);
  EXPECT_EQ(m_crawl.request_for("style.css")->destination, RequestDestination::Style);
  ASSERT_NE(m_crawl.request_for("logo.png"), nullptr);
  EXPECT_EQ(m_crawl.request_for("logo.png")->destination, RequestDestination::Image);
  ASSERT_NE(m_crawl.request_for("app.js"), nullptr);
  EXPECT_EQ(m_crawl.request_for("app.js")->destination, RequestDestination::Other);
  const crawl::BrowserRequest* late = m_crawl.request_for("late.json");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->headers.accept, "application/json");
  // The page's inline data: image must not reach the crawl as a request.
  for (const auto& request : m_crawl.requests) EXPECT_EQ(request.url.scheme(), "http") << request.url.href();

  // The same browser renders the next page; a page that runs scripts waits
  // its extra time after the network was first quiet.
  m_crawl.requests.clear();
  auto started_at = std::chrono::steady_clock::now();
  Result<CapturedPage> again = capture("", html_page(kHome), true, CaptureTimings{.script_wait = 1500ms});
  ASSERT_TRUE(again) << again.error().report();
  EXPECT_TRUE(again->settled);
  // The extra wait counts from the first poll that found the network quiet, which cannot come
  // before the capture began, so 1500 ms is a sure lower bound.
  EXPECT_GE(std::chrono::steady_clock::now() - started_at, 1500ms);
  EXPECT_NE(again->html.find("loaded late"), std::string::npos);
}

// The captured page starts with a declaration that gives its copy the mode
// Chromium laid the page out in; the DOM shows a force-quirks doctype as a
// plain "html" one.
TEST_F(PageCaptureTest, TheCaptureKeepsThePagesDocumentMode) {
  struct Case {
    const char* name;
    std::string doctype;
    std::string captured;
  };
  // In the forced quirks case the DOM shows only the name "html", which alone would mean standards
  // mode, while compatMode reports quirks. The declaration therefore gets a bare PUBLIC, which
  // makes a parser force quirks again. Where the public identifier already brings quirks, nothing
  // is added. Limited quirks reports CSS1Compat, so its declaration also stays as it was.
  const Case cases[] = {
      {"standards", "<!DOCTYPE html>", "<!DOCTYPE html>"},
      {"forced quirks", "<!DOCTYPE html lang=\"en\">", "<!DOCTYPE html PUBLIC>"},
      {"quirks by its identifier", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"},
      {"an empty system identifier, which Chromium reads as none",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"},
      {"limited quirks", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">"},
      {"an identifier cut by >", "<!DOCTYPE html SYSTEM \"about:legacy-compat>",
       "<!DOCTYPE html SYSTEM \"about:legacy-compat>"},
      {"no doctype", "", ""},
  };
  int page = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CapturedPage> captured = capture("mode" + std::to_string(++page),
                                            html_page(c.doctype + "<html><body><p>mode</p></body></html>"), false);
    ASSERT_TRUE(captured) << captured.error().report();
    // The parser adds the empty head. Comparing the whole text also shows that the settle script
    // leaves no trace in the page's markup.
    EXPECT_EQ(captured->html, c.captured + "<html><head></head><body><p>mode</p></body></html>");
  }
  // A script that removes the doctype node leaves the page in standards mode.
  Result<CapturedPage> removed =
      capture("removed", html_page("<!DOCTYPE html><p>mode</p><script>document.doctype.remove()</script>"), false);
  ASSERT_TRUE(removed) << removed.error().report();
  // Only the start is compared, because the script element stays in the markup. With the node gone
  // but compatMode still CSS1Compat, the capture writes a plain html doctype.
  EXPECT_TRUE(removed->html.starts_with("<!DOCTYPE html><html>")) << removed->html;
}

TEST_F(PageCaptureTest, APageThatNeverRestsIsKeptUnsettled) {
  m_crawl.add("busy.js",
              ok_response("text/javascript", "setInterval(() => { document.body.dataset.tick = Date.now(); }, 40);"));
  auto started_at = std::chrono::steady_clock::now();
  // The attribute changes every 40 ms, so the DOM never reaches 650 ms of rest. The settle phase
  // ends at 3000 - 1000 = 2000 ms, which leaves one second to read the HTML.
  Result<CapturedPage> page =
      capture("busy", html_page("<html><body><p>busy</p><script src=\"/busy.js\"></script></body></html>"), false,
              CaptureTimings{.deadline = 3000ms, .settle_margin = 1000ms});
  ASSERT_TRUE(page) << page.error().report();
  EXPECT_FALSE(page->settled);
  EXPECT_NE(page->html.find("data-tick="), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, 3500ms);
}

TEST_F(PageCaptureTest, FailuresOfTheCapture) {
  // Without the stored document the page's own request is refused: the
  // navigation fails at once.
  auto started_at = std::chrono::steady_clock::now();
  Result<CapturedPage> refused = capture("missing", std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Could not capture the rendered page");
  // Far below the default deadline of 20 s, so the failure came from the navigation and not from
  // running out of time.
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, 5s);

  // A fetch that fails fails the capture with its error.
  m_crawl.add("broken.css", Error("the crawl store is unreadable"));
  // Runs in the browser whose last capture failed; each capture clears the handle's tables before
  // it navigates.
  Result<CapturedPage> broken =
      capture("page", html_page("<html><head><link rel=stylesheet href=/broken.css></head><body>x</body></html>"),
              false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "the crawl store is unreadable");
}

TEST_F(PageCaptureTest, AStopDuringTheCaptureEndsItAsCancelled) {
  CancelTokenPtr token = CancelToken::create();
  // Must be in place before the capture starts, since both the fetch and the capture look up the
  // thread's current token.
  CancelScope scope(token);
  m_crawl.stop_job_at("stop.png");
  Result<CapturedPage> page = capture("page", html_page("<html><body><img src=/stop.png></body></html>"), false);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind(), ErrorKind::Cancelled);
}

TEST_F(PageCaptureTest, HtmlOfExactlyTheLimitIsKept) {
  // The bulk is a comment: it is kept byte for byte in the rendered HTML but
  // never laid out, so the browser loads the page quickly. The deadline is
  // the test's own, far above the time a loaded machine needs.
  const std::string head = "<html><head></head><body><!--";
  const std::string tail = "--></body></html>";
  // The size must be at least the 46 bytes of head and tail, or the subtraction wraps around. For
  // 8 MiB the filler is 8388608 - 46 = 8388562 bytes. The page has no doctype, so the capture adds
  // no declaration and the rendered size equals the document's.
  auto document_of = [&](std::size_t size) {
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  };
  // A page that settles returns at once, so the long deadline costs no time when all goes well.
  const CaptureTimings patient{.deadline = 300s};
  Result<CapturedPage> largest = capture("large", html_page(document_of(kMaxRenderedHtmlBytes)), false, patient);
  ASSERT_TRUE(largest) << largest.error().report();
  EXPECT_EQ(largest->html.size(), kMaxRenderedHtmlBytes);
  Result<CapturedPage> over = capture("larger", html_page(document_of(kMaxRenderedHtmlBytes + 1)), false, patient);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "The response exceeds the resource size limit");
}

TEST_F(PageCaptureTest, ReleaseLeavesNoBrowserAndNoProfile) {
  // Both values are copied before the reset, which destroys the handle they come from.
  const pid_t pid = m_browser->process->pid();
  const std::filesystem::path profile = m_browser->profile.path();
  ASSERT_TRUE(std::filesystem::exists(profile / "DevToolsActivePort"));
  m_browser.reset();
  // Signal 0 sends nothing and only asks whether the process exists. An exited child that nobody
  // has waited for still counts as existing, so the release must also have reaped it.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(profile));
}

}  // namespace
}  // namespace moor::web
