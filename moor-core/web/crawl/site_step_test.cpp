// The site step's own rules around the crawl, against a real nginx on
// 127.0.0.1: its refusals before anything is fetched, its progress, a Stop
// while the bodies are copied out, and the connection check.
#include <filesystem>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/transfer/job_progress.h"
#include "moor-core/web/crawl/http_source_capture.h"
#include "moor-core/web/crawl/nginx_site_test_support.h"
#include "moor-core/web/persistence/crawl_workspace.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using moor::testing::write_file;

// Keeps every update; with `on_update`, acts on each as it comes.
class RecordingSink final : public JobProgressSink {
 public:
  void report(const JobProgressUpdate& update) noexcept override {
    updates.push_back(update);
    if (on_update) on_update(update);
  }
  std::vector<JobProgressUpdate> updates;
  std::function<void(const JobProgressUpdate&)> on_update;
};

class SiteStepTest : public test::NginxSiteTest {
 protected:
  void SetUp() override {
    require_site("index.html");
    if (IsSkipped() || HasFatalFailure()) return;
    write_file(peer.site_dir() / "index.html", "<html><body><a href=a.html>a</a><a href=b.html>b</a></body></html>");
    write_file(peer.site_dir() / "a.html", "<html><body>a</body></html>");
    write_file(peer.site_dir() / "b.html", "<html><body>b</body></html>");
    options.respect_robots = false;
  }

  Result<SiteCapture> run_with(RecordingSink& sink, const fs::path& workspace) {
    step.progress = &sink;
    return run(workspace);
  }
};

TEST_F(SiteStepTest, RefusalsComeBeforeAnyRequest) {
  HttpOptions with_basic = options;
  with_basic.basic_auth = true;
  const std::string https_start = "https://127.0.0.1:" + std::to_string(peer.https_port()) + "/index.html";
  Result<SiteCapture> no_secrets = run_http_site_backup(https_start, with_basic, dir.path() / "basic", std::nullopt,
                                                        std::make_shared<const HttpCredentials>());
  ASSERT_FALSE(no_secrets);
  EXPECT_EQ(no_secrets.error().text(), "Could not read the HTTP profile credentials");
  EXPECT_FALSE(fs::exists(dir.path() / "basic"));

  // Another run holds the workspace.
  const fs::path workspace = dir.path() / "locked";
  Result<CrawlWorkspace> held = open_crawl_workspace(workspace, start, options, std::nullopt, std::nullopt);
  ASSERT_TRUE(held) << held.error().report();
  Result<SiteCapture> locked = run(workspace);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), "Another operation is already running");
  EXPECT_TRUE(peer.access_log().empty()) << peer.access_log();
}

TEST_F(SiteStepTest, ProgressCountsTheRequestsAndAStopWhileCopyingLeavesNoFolder) {
  RecordingSink sink;
  Result<SiteCapture> capture = run_with(sink, dir.path() / "ws");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  ASSERT_GE(sink.updates.size(), 2U);
  EXPECT_EQ(sink.updates.front().value, 0U);
  EXPECT_EQ(sink.updates.front().total, std::optional<std::uint64_t>(1));
  for (const JobProgressUpdate& update : sink.updates) {
    EXPECT_EQ(update.phase, "Downloading over HTTP/HTTPS");
    EXPECT_EQ(update.unit, "URL");
    ASSERT_TRUE(update.total);
    EXPECT_LE(update.value, *update.total);
  }
  EXPECT_EQ(sink.updates.back().value, 3U);
  EXPECT_EQ(sink.updates.back().total, std::optional<std::uint64_t>(3));

  // A Stop that arrives as the crawl ends is seen while the bodies are
  // copied out: the step ends Cancelled and its output folder is gone.
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  step.work_dir = work;
  const auto token = new_child_token();
  CancelScope scope(token);
  RecordingSink stopping;
  stopping.on_update = [&](const JobProgressUpdate& update) {
    if (update.total && update.value == *update.total && update.value > 0) request_cancel(*token);
  };
  Result<SiteCapture> stopped = run_with(stopping, dir.path() / "ws2");
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(is_cancelled_error(stopped.error())) << stopped.error().report();
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(SiteStepTest, ABodyDamagedAfterTheCrawlFailsTheCopy) {
  const fs::path workspace = dir.path() / "ws";
  RecordingSink damaging;
  // As the crawl ends, one stored body loses a byte.
  damaging.on_update = [&](const JobProgressUpdate& update) {
    if (!update.total || update.value != *update.total || update.value == 0) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(workspace)) {
      if (entry.path().extension() == ".body") {
        fs::resize_file(entry.path(), fs::file_size(entry.path()) - 1);
        return;
      }
    }
  };
  Result<SiteCapture> capture = run_with(damaging, workspace);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().text(), "Missing or damaged completed HTTP body");
}

TEST_F(SiteStepTest, TheDownloadBudgetRefusesWhatDoesNotFitAndKeepsWhatDoes) {
  // 1 MiB in all: the second large image no longer fits, the small one after it does.
  write_file(peer.site_dir() / "index.html",
             "<html><body><img src=first.png><img src=big.png><a href=a.html>a</a><img src=small.png></body></html>");
  write_file(peer.site_dir() / "first.png", std::string(700 * 1024, 'F'));
  write_file(peer.site_dir() / "big.png", std::string(700 * 1024, 'B'));
  write_file(peer.site_dir() / "small.png", std::string(2048, 'S'));
  options.max_megabytes = 1;
  options.parallel_downloads = 1;
  Result<SiteCapture> capture = run(dir.path() / "ws");
  ASSERT_TRUE(capture) << capture.error().chain_text();
  std::set<std::string> saved;
  for (const crawl::Resource& r : capture->report.resources) saved.insert(std::string(Url::parse(r.url)->path()));
  EXPECT_EQ(saved, (std::set<std::string>{"/index.html", "/first.png", "/a.html", "/small.png"}));
  ASSERT_EQ(capture->report.issues.size(), 1U);
  EXPECT_TRUE(capture->report.issues[0].url.ends_with("/big.png"));
  EXPECT_NE(capture->report.issues[0].reason.find("The crawl reached the total download limit"), std::string::npos)
      << capture->report.issues[0].reason;
  EXPECT_TRUE(capture->report.partial);
}

TEST_F(SiteStepTest, TheConnectionCheckAsksForTheStartPageAndFollowsItsRedirects) {
  // nginx redirects a folder named without its slash to the slash, and
  // forbids a folder without an index page.
  write_file(peer.site_dir() / "docs" / "index.html", "<html><body>docs</body></html>");
  fs::create_directories(peer.site_dir() / "closed");
  write_file(peer.site_dir() / "data.bin", "bytes");
  HttpOptions images_only = options;
  images_only.resource_types = {"image/*"};
  struct Case {
    const char* path;
    const HttpOptions& options;
    const char* error;  // empty: the check passes
    const char* log;    // nginx's lines for the check's requests
  };
  const Case cases[] = {
      {"/docs", options, "", "HTTP/1.1 301 /docs range=-\nHTTP/1.1 200 /docs/ range=-\n"},
      {"/closed/", options, "HTTP: 403", "HTTP/1.1 403 /closed/ range=-\n"},
      {"/data.bin", images_only, "The asset type is excluded by the filter", "HTTP/1.1 200 /data.bin range=-\n"},
  };
  const std::string site = start.substr(0, start.rfind('/'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t before = peer.access_log().size();
    const Result<void> checked =
        check_http_connection(site + c.path, c.options, std::make_shared<const HttpCredentials>());
    if (*c.error == '\0') {
      EXPECT_TRUE(checked) << checked.error().chain_text();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.error);
    }
    EXPECT_EQ(peer.access_log().substr(before), c.log);
  }
}

// The source opening's crawl keeps no workspace: when it returns, the job's
// folder holds the capture and nothing else.
TEST_F(SiteStepTest, TheSourceOpeningsCaptureLeavesOnlyItsOutputInTheWorkFolder) {
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  SourceConfig config;
  config.kind = SourceKind::Http;
  config.root = start;
  config.http = options;
  Result<source::HttpCapture> capture = capture_http_source(config, nullptr, work);
  ASSERT_TRUE(capture) << capture.error().chain_text();
  EXPECT_EQ(capture->summary.resources, 3U);
  EXPECT_EQ(capture->folder.path().parent_path(), work);
  EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace moor::web
