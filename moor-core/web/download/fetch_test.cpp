/*
 * Runs the crawl's fetch end to end against a scripted HTTP peer and checks results, error texts,
 * the peer's request log and the download budget. Each test describes its routes as JSON and hands
 * them to start, which builds the peer, client, scope and workspace; fetch then drives the retry
 * wrapper to completion on the client's runtime. Stored bodies, the client's overload flag and the
 * request log carry over between fetches of one test, so the order of calls matters. A route with
 * two answers gives them in turn, which lets a retry meet a different one.
 */
#include "moor-core/web/download/fetch_resource.h"

#include <gtest/gtest.h>

#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/download/response_rules.h"
#include "moor-core/web/persistence/body_store.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using crawl::ResourceRole;
using testing::ScriptedHttpPeer;

// 64 MiB, deliberately above the 32 MiB cap on HTML and CSS, so that an oversized HTML answer is
// refused by the cap and not by this limit.
constexpr std::uint64_t kLimit = 64ULL << 20;

// Byte i is i % 256, so pattern(300) ends in 43. This has to match what the peer sends for a
// body_size route, since tests compare against it.
std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 256);
  return s;
}

// Moves on by one character after a match, so overlapping matches count too. Tests use it on the
// request log, where each request holds one "path" key.
std::size_t count_of(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// A crawl of one scripted site: its client, scope and workspace.
class FetchTest : public ::testing::Test {
 protected:
  // Must run before fetch, which dereferences the client and workspace made here.
  void start(const std::string& scenario, bool preview = false, HttpClientSettings settings = {},
             std::string site = {}) {
    m_peer = std::make_unique<ScriptedHttpPeer>(scenario);
    ASSERT_TRUE(m_peer->started());
    HttpOptions options;
    // Tests count the requests in the peer's log, and a robots.txt lookup would add to them.
    options.respect_robots = false;
    m_options = std::make_shared<HttpOptions>(options);
    m_client = MUST(build_crawl_client(options, preview, nullptr, std::move(settings)));
    m_scope = MUST(build_crawl_scope(url(site.empty() ? m_peer->base() + "/" : site), m_options));
    m_workspace.emplace(
        MUST(open_crawl_workspace(m_dir / "ws", m_peer->base() + "/", options, std::nullopt, std::nullopt)));
  }
  static Url url(std::string_view text) { return MUST(Url::parse(text)); }
  Result<FetchedResource> fetch(std::string_view path, ResourceRole role = ResourceRole::Page, bool store = true,
                                DownloadBudget* budget = nullptr) {
    FetchRequest request{url(m_peer->base() + std::string(path)), {}, role, kLimit, budget, true};
    // A null store selects memory mode. Going through the wrapper means a retryable failure is
    // tried again inside a single call.
    return block_on(m_client->runtime(),
                    fetch_with_retry(*m_client, m_scope, store ? &*m_workspace : nullptr, std::move(request)));
  }

  // Pins the language because tests compare error texts word for word. Members are destroyed in
  // reverse order, so the workspace and client go before the directory and peer they use.
  UiLanguageScope m_english{kUiEnglish};
  testing::TempDir m_dir;
  std::unique_ptr<ScriptedHttpPeer> m_peer;
  std::shared_ptr<HttpOptions> m_options;
  std::unique_ptr<CrawlClient> m_client;
  CrawlScope m_scope;
  std::optional<CrawlWorkspace> m_workspace;
};

// /r0 to /r8 each redirect to the next number and /r9 is the page. Starting at /r1 takes exactly 8
// follow-ups, starting at /r0 would take 9.
TEST_F(FetchTest, FollowsEightRedirectsAndRefusesANinth) {
  std::string routes;
  for (int i = 0; i < 9; ++i) {
    routes += "\"/r" + std::to_string(i) + "\":[{\"status\":302,\"headers\":[[\"Location\",\"/r" +
              std::to_string(i + 1) + "\"]]}],";
  }
  start("{\"routes\":{" + routes +
        "\"/r9\":[{\"status\":200,\"headers\":[[\"Content-Type\",\"text/html\"]],"
        "\"body\":\"<p>end</p>\"}]}}");
  FetchedResource end = MUST(fetch("/r1", ResourceRole::Page, false));
  EXPECT_EQ(end.status, 200);
  EXPECT_EQ(end.final_url.href(), m_peer->base() + "/r9");
  EXPECT_EQ(end.body, "<p>end</p>");
  Result<FetchedResource> too_many = fetch("/r0", ResourceRole::Page, false);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().text(), "Too many HTTP redirects");
}

TEST_F(FetchTest, CutBodyResumesWithARangeOnTheRetry) {
  // These equal the literals in the script: 3 << 20 is 3145728 and 2 << 20 is 2097152. The last
  // byte in Content-Range is the size less one, 3145727.
  constexpr std::size_t kSize = 3 << 20;
  constexpr std::size_t kCut = 2 << 20;
  start(R"({"routes":{"/big":[
    {"status":200,"headers":[["ETag","\"v1\""],["Content-Type","image/png"]],"body_size":3145728,"cut_after":2097152},
    {"status":206,"headers":[["ETag","\"v1\""],["Content-Range","bytes 2097152-3145727/3145728"]],
     "body_size":3145728,"range_from":2097152}]}})");
  std::vector<unsigned> notices;
  RetryNoticeScope retries([&](std::string_view label, unsigned attempt) {
    EXPECT_EQ(label, "HTTP/HTTPS");
    notices.push_back(attempt);
  });
  FetchedResource got = MUST(fetch("/big", ResourceRole::Asset));
  // The notice names the attempt about to start, so one failure followed by one success reports
  // just 2.
  EXPECT_EQ(notices, std::vector<unsigned>{2});
  // The last answer was a 206 without a Content-Type; the result still shows the status and type
  // of the first answer.
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.content_type, "image/png");
  ASSERT_TRUE(got.stored);
  EXPECT_EQ(got.stored->bytes, kSize);
  // The hash covers the whole body, so a gap or overlap where the two pieces meet at byte 2097152
  // would change it.
  EXPECT_EQ(got.stored->sha256, crypto::sha256_hex(pattern(kSize)));
  EXPECT_EQ(got.stored->etag, "\"v1\"");
  const std::string log = m_peer->requests();
  EXPECT_NE(log.find("[\"Range\", \"bytes=" + std::to_string(kCut) + "-\"]"), std::string::npos) << log;
  // If-Range makes the server send the range only while the ETag still matches, so pieces of two
  // versions are never joined. The identity encoding keeps the offset counted in plain body bytes.
  EXPECT_NE(log.find("[\"If-Range\", \"\\\"v1\\\"\"]"), std::string::npos) << log;
  EXPECT_NE(log.find("[\"Accept-Encoding\", \"identity\"]"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(store_file_path(*m_workspace, got.final_url, {}, "resume")));
}

TEST_F(FetchTest, OverloadedServerStopsTheNextFetchBeforeItsRequest) {
  start(R"({"routes":{"/busy":[{"status":429,"body":"slow down"}],"/next":[{"status":200,"body":"x"}]}})");
  // A 429 comes back as a result with a status, not as an error, and its body is not stored. The
  // flag it leaves on the client is what stops the next fetch.
  FetchedResource busy = MUST(fetch("/busy"));
  EXPECT_EQ(busy.status, 429);
  EXPECT_FALSE(busy.stored);
  EXPECT_TRUE(m_client->overloaded);
  Result<FetchedResource> next = fetch("/next");
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().text(), "Stopped crawling because the server is overloaded");
  EXPECT_EQ(count_of(m_peer->requests(), "\"path\""), 1U);
}

// The /huge route declares 41943040 bytes, 40 MiB: below kLimit but above the 32 MiB cap for HTML,
// so the declared length alone is enough to refuse it.
TEST_F(FetchTest, AnswersThatBreakTheRulesFailWithTheirTexts) {
  start(R"({"routes":{
    "/not-modified":[{"status":304}],
    "/partial":[{"status":206,"headers":[["Content-Range","bytes 0-1/10"]],"body":"ab"}],
    "/huge":[{"status":200,"headers":[["Content-Type","text/html"]],"declared":41943040,"body":"<p>"}],
    "/nowhere":[{"status":301}]}})");
  struct Case {
    const char* path;
    const char* text;
  };
  for (const Case& c : {Case{"/not-modified", "The server returned an incomplete HTTP response"},
                        Case{"/partial", "The server returned an incomplete HTTP response"},
                        Case{"/huge", "The response exceeds the resource size limit"},
                        Case{"/nowhere", "Redirect is missing its Location header"}}) {
    SCOPED_TRACE(c.path);
    Result<FetchedResource> got = fetch(c.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.text);
  }
  // None of these is retried.
  EXPECT_EQ(count_of(m_peer->requests(), "\"path\""), 4U);
}

TEST_F(FetchTest, StoredBodyAnswersWithoutARequestAndCookiesAreNeverSentBack) {
  start(R"({"routes":{"/page":[{"status":200,"headers":[["Content-Type","text/html"],["Set-Cookie","s=1"],
    ["Content-Security-Policy","default-src 'self'"]],"body":"<html></html>"}]}})");
  FetchedResource first = MUST(fetch("/page"));
  ASSERT_TRUE(first.stored);
  // Of the three response headers only the policy is kept here, under its lower-case name.
  EXPECT_EQ(first.browser_headers, (HeaderList{{"content-security-policy", "default-src 'self'"}}));
  FetchedResource again = MUST(fetch("/page"));
  EXPECT_EQ(again.stored, first.stored);
  EXPECT_EQ(count_of(m_peer->requests(), "\"path\""), 1U);
  // Without a store the kept body cannot answer, so this sends a second request. It is the one
  // that could have carried the cookie set by the first answer.
  FetchedResource memory = MUST(fetch("/page", ResourceRole::Page, false));
  EXPECT_EQ(memory.body, "<html></html>");
  const std::string log = m_peer->requests();
  EXPECT_EQ(log.find("Cookie"), std::string::npos) << log;
  EXPECT_NE(log.find("QuillMoor/0.2.7"), std::string::npos) << log;
}

// In preview the image's body is left unread and size comes from its declared length, with no
// refusal set. The stylesheet's body is still read, although it is not HTML either.
TEST_F(FetchTest, PreviewChecksOnlyTheHeadersOfNonHtmlPages) {
  start(R"({"routes":{"/img":[{"status":200,"headers":[["Content-Type","image/png"]],"body_size":1000}],
    "/style":[{"status":200,"headers":[["Content-Type","text/css"]],"body":"p{}"}]}})",
        true);
  FetchedResource image = MUST(fetch("/img", ResourceRole::Page, false));
  EXPECT_EQ(image.status, 200);
  EXPECT_TRUE(image.body.empty());
  EXPECT_EQ(image.size, 1000U);
  EXPECT_FALSE(image.refusal);
  FetchedResource style = MUST(fetch("/style", ResourceRole::Page, false));
  EXPECT_EQ(style.body, "p{}");
}

TEST_F(FetchTest, KeptBodiesKeepTheirChargeAndFailedAttemptsGiveItBack) {
  start(R"({"routes":{"/a":[{"status":200,"headers":[["Content-Type","image/png"]],"body_size":600}],
    "/b":[{"status":200,"headers":[["Content-Type","image/png"]],"body_size":500}],
    "/cut":[{"status":200,"headers":[["Content-Type","image/png"]],"body_size":300,"cut_after":200},
            {"status":200,"headers":[["Content-Type","image/png"]],"body_size":300}]}})");
  // The budget goes 1000 - 600 = 400 after /a, stays 400 when the 500 bytes of /b are refused, and
  // ends at 400 - 300 = 100 after /cut. Had the cut attempt kept a charge for its 200 bytes, only
  // 200 would remain and the retry's 300 would not fit.
  DownloadBudget budget{1000};
  MUST(fetch("/a", ResourceRole::Asset, true, &budget));
  EXPECT_EQ(budget.remaining, 400U);
  // A body whose declared length does not fit is refused before it is sent.
  Result<FetchedResource> over = fetch("/b", ResourceRole::Asset, true, &budget);
  ASSERT_FALSE(over);
  EXPECT_EQ(download_quota_available(over.error()), 400U);
  EXPECT_EQ(budget.remaining, 400U);
  // The cut attempt gives its charge back, so the retry's whole body fits.
  FetchedResource cut = MUST(fetch("/cut", ResourceRole::Asset, false, &budget));
  EXPECT_EQ(cut.body, pattern(300));
  EXPECT_EQ(budget.remaining, 100U);
  EXPECT_EQ(count_of(m_peer->requests(), "/cut"), 2U);
}

TEST_F(FetchTest, StopDuringAStalledAnswerEndsAtOnce) {
  start(R"({"routes":{"/stall":[{"status":200,"stall":20,"body":"late"}]}})");
  CancelTokenPtr token = CancelToken::create();
  // Makes the token current on this thread, where the fetch's waits look for it. The stopper
  // thread holds its own reference to the token.
  CancelScope cancel_scope(token);
  std::thread stopper([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token->request_cancel();
  });
  const auto began = std::chrono::steady_clock::now();
  Result<FetchedResource> got = fetch("/stall");
  // Joined before the first ASSERT, because a failing ASSERT returns from the test and destroying
  // a joinable thread ends the process.
  stopper.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
}

}  // namespace
}  // namespace moor::web
