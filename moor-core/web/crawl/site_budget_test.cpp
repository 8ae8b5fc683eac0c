// The crawl's download budget when attempts fail, against a scripted HTTP
// server (it stands in for a real site only to cut and hold bodies): a body
// is charged once, for its length, however many attempts it took.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/crawl/site_backup.h"

namespace moor::web {
namespace {

// The paths the server was asked for, in order (its log lines begin with
// {"path": "...").
std::vector<std::string> requested_paths(const moor::testing::ScriptedHttpPeer& peer) {
  constexpr std::string_view kHead = "{\"path\": \"";
  std::vector<std::string> paths;
  std::istringstream log(peer.requests());
  for (std::string line; std::getline(log, line);) {
    if (!line.starts_with(kHead)) continue;
    paths.push_back(line.substr(kHead.size(), line.find('"', kHead.size()) - kHead.size()));
  }
  return paths;
}

class SiteBudgetTest : public ::testing::Test {
 protected:
  // A site whose start page shows `images`, and whose other answers are `routes`.
  void start_site(const std::string& images, const std::string& routes) {
    m_peer = std::make_unique<moor::testing::ScriptedHttpPeer>(
        R"({"routes":{"/":[{"status":200,"headers":[["Content-Type","text/html"]],"body":"<html><body>)" + images +
        R"(</body></html>"}],)" + routes + "}}");
    MOOR_REQUIRE(m_peer->started(), "the scripted HTTP server did not start");
    m_options.respect_robots = false;
  }
  Result<SiteCapture> crawl() {
    return run_http_site_backup(m_peer->base() + "/", m_options, m_dir / "ws", std::nullopt,
                                std::make_shared<const HttpCredentials>());
  }
  static std::set<std::string> saved_paths(const crawl::Report& report) {
    std::set<std::string> paths;
    for (const crawl::Resource& r : report.resources) paths.insert(std::string(MUST(Url::parse(r.url)).path()));
    return paths;
  }

  UiLanguageScope m_english{kUiEnglish};
  moor::testing::TempDir m_dir{"moor-web-budget-"};
  std::unique_ptr<moor::testing::ScriptedHttpPeer> m_peer;
  HttpOptions m_options;
};

TEST_F(SiteBudgetTest, ABodyCutAndResumedIsChargedOnceAndSaved) {
  // 3 MiB cut after 2 MiB, then the rest by range: 5 MiB hold it once, not twice.
  start_site("<img src=big.png>", R"("/big.png":[
    {"status":200,"headers":[["ETag","\"v1\""],["Content-Type","image/png"]],"body_size":3145728,"cut_after":2097152},
    {"status":206,"headers":[["ETag","\"v1\""],["Content-Type","image/png"],
      ["Content-Range","bytes 2097152-3145727/3145728"]],"body_size":3145728,"range_from":2097152}])");
  if (IsSkipped() || HasFatalFailure()) return;
  m_options.max_megabytes = 5;
  Result<SiteCapture> capture = crawl();
  ASSERT_TRUE(capture) << capture.error().chain_text();
  EXPECT_TRUE(capture->report.issues.empty()) << capture->report.issues[0].reason;
  EXPECT_FALSE(capture->report.partial);
  ASSERT_EQ(saved_paths(capture->report), (std::set<std::string>{"/", "/big.png"}));
  EXPECT_EQ(capture->report.resources[1].bytes, 3145728U);
  EXPECT_EQ(requested_paths(*m_peer), (std::vector<std::string>{"/", "/big.png", "/big.png"}));
  EXPECT_NE(m_peer->requests().find("[\"Range\", \"bytes=2097152-\"]"), std::string::npos) << m_peer->requests();
}

TEST_F(SiteBudgetTest, AQuotaRefusalIsFetchedOnceMoreWhenAFailedDownloadGaveItsChargeBack) {
  // One batch of two within 1 MiB: b.png holds 600 KiB of the budget while
  // a.png's 600 KiB are refused; then b.png is cut, gives its charge back and
  // is gone on its retry. a.png, asked once more alone, fits. The server's
  // events order this: a.png is answered once b.png's headers are out, and
  // b.png is cut once the client has dropped a.png's connection.
  start_site("<img src=b.png><img src=a.png>", R"(
    "/b.png":[{"status":200,"headers":[["Content-Type","image/png"]],"body_size":614400,
               "signal":"b charged","cut_after":[1024,"a refused"]},
              {"status":404,"body":"gone"}],
    "/a.png":[{"status":200,"headers":[["Content-Type","image/png"]],"body_size":614400,
               "await":"b charged","signal_on_close":"a refused"},
              {"status":200,"headers":[["Content-Type","image/png"]],"body_size":614400}])");
  if (IsSkipped() || HasFatalFailure()) return;
  m_options.max_megabytes = 1;
  m_options.parallel_downloads = 2;
  Result<SiteCapture> capture = crawl();
  ASSERT_TRUE(capture) << capture.error().chain_text();
  EXPECT_EQ(saved_paths(capture->report), (std::set<std::string>{"/", "/a.png"}));
  // The batch's first two requests may reach the server in either order.
  std::vector<std::string> paths = requested_paths(*m_peer);
  if (paths.size() >= 3) std::sort(paths.begin() + 1, paths.begin() + 3);
  EXPECT_EQ(paths, (std::vector<std::string>{"/", "/a.png", "/b.png", "/b.png", "/a.png"}));
  std::vector<std::string> issues;
  for (const crawl::Issue& issue : capture->report.issues) issues.push_back(issue.url + ": " + issue.reason);
  EXPECT_EQ(issues, std::vector<std::string>{m_peer->base() + "/b.png: HTTP 404"});
}

}  // namespace
}  // namespace moor::web
