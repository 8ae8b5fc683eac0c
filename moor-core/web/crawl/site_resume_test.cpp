// A crawl that dies mid-run (SIGKILL, as when the machine or the program
// goes down) and is started again on the same workspace finishes from its
// checkpoint and its stored bodies: nginx's access log shows no page that
// was done before the kill fetched again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "moor-core/web/crawl/nginx_site_test_support.h"
#include "moor-core/web/persistence/body_store.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using moor::testing::write_file;

constexpr int kPages = 16;

// Whole answers (status 200) per request path in an access log of the
// fixture's format ("HTTP/1.1 200 /page1.html range=-").
std::map<std::string, int> whole_answers(const std::string& log) {
  std::map<std::string, int> count;
  std::istringstream lines(log);
  std::string protocol, status, path;
  std::string rest;
  while (lines >> protocol >> status >> path) {
    std::getline(lines, rest);
    if (status == "200") ++count[path];
  }
  return count;
}

std::size_t request_count(const std::string& log) {
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

class SiteResumeTest : public test::NginxSiteTest {
 protected:
  void SetUp() override {
    require_site("index.html");
    if (IsSkipped() || HasFatalFailure()) return;
    std::string index = "<html><body>";
    for (int i = 1; i < kPages; ++i) {
      const std::string name = "page" + std::to_string(i) + ".html";
      index += "<a href=\"" + name + "\">" + name + "</a>";
      write_file(peer.site_dir() / name, "<html><body>page " + std::to_string(i) + "</body></html>");
    }
    write_file(peer.site_dir() / "index.html", index + "</body></html>");
    // One request at a time, 250 ms apart: the crawl takes seconds, so the
    // kill lands in its middle.
    options.parallel_downloads = 1;
    options.respect_robots = false;
  }
};

TEST_F(SiteResumeTest, ACrawlKilledMidRunFinishesFromItsCheckpoint) {
  const fs::path workspace = dir.path() / "ws";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Result<SiteCapture> capture = run(workspace);
    ::_exit(capture ? 0 : 1);
  }
  // Killed once a third of the pages were served; bounded so a stuck child
  // fails the test instead of hanging it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (request_count(peer.access_log()) < kPages / 3 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the first crawl ended before it was killed";
  const std::string before = peer.access_log();
  ASSERT_LT(request_count(before), static_cast<std::size_t>(kPages));
  // Done pages: their bodies were committed to the crawl store. A page whose
  // answer was still being taken in when the process died is not done.
  std::vector<std::string> done;
  for (int i = 0; i < kPages; ++i) {
    const std::string path = i == 0 ? "/index.html" : "/page" + std::to_string(i) + ".html";
    const std::string key = request_store_key(start.substr(0, start.rfind('/')) + path, {});
    if (fs::exists(workspace / (key + ".json")) && fs::exists(workspace / (key + ".body"))) done.push_back(path);
  }
  ASSERT_FALSE(done.empty());

  Result<SiteCapture> capture = run(workspace);
  ASSERT_TRUE(capture) << capture.error().chain_text();
  EXPECT_EQ(capture->report.resources.size(), static_cast<std::size_t>(kPages));
  EXPECT_TRUE(capture->report.issues.empty());
  const std::map<std::string, int> after = whole_answers(peer.access_log().substr(before.size()));
  for (const std::string& path : done) EXPECT_FALSE(after.contains(path)) << path << " was fetched again";
  std::map<std::string, int> all = whole_answers(peer.access_log());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kPages));
}

}  // namespace
}  // namespace moor::web
