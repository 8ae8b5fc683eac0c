#include "moor-core/web/browser/chromium_launch.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/browser/browser_errors.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

ChromiumSearch search_with(std::map<std::string, std::string> environment, std::vector<fs::path> install) {
  return ChromiumSearch{
      .environment = [environment](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(std::string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
      },
      .install_locations = std::move(install),
  };
}

void make_executable(const fs::path& path, std::string_view content = "#!/bin/sh\n") {
  testing::write_file(path, content);
  ::chmod(path.c_str(), 0755);
}

TEST(FindChromium, SearchOrder) {
  UiLanguageScope english(kUiEnglish);
  TempDir dir;
  make_executable(dir / "opt/chrome");
  make_executable(dir / "lib/chromium");
  make_executable(dir / "bin1/google-chrome-stable");
  make_executable(dir / "bin2/chromium");
  fs::create_directories(dir / "bin3/chromium");  // a folder never counts
  const std::string path = (dir / "bin3").string() + "::" + (dir / "bin1").string() + ":" + (dir / "bin2").string();

  // The environment variable wins, and when it names no file nothing else is tried.
  EXPECT_EQ(MUST(find_chromium_executable(
                search_with({{"QUILLMOOR_CHROMIUM", (dir / "bin2/chromium").string()}}, {dir / "opt/chrome"}))),
            dir / "bin2/chromium");
  Result<fs::path> folder = find_chromium_executable(
      search_with({{"QUILLMOOR_CHROMIUM", (dir / "bin3").string()}, {"PATH", path}}, {dir / "opt/chrome"}));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Install Chrome or Chromium to use browser mode");

  // Install locations in order, before PATH.
  EXPECT_EQ(MUST(find_chromium_executable(
                search_with({{"PATH", path}}, {dir / "missing", dir / "opt/chrome", dir / "lib/chromium"}))),
            dir / "opt/chrome");
  // PATH folders in order: an earlier folder's later name beats a later folder's first name.
  EXPECT_EQ(MUST(find_chromium_executable(search_with({{"PATH", path}}, {dir / "missing"}))),
            dir / "bin1/google-chrome-stable");
  EXPECT_FALSE(find_chromium_executable(search_with({}, {dir / "missing"})));
}

TEST(ChromiumCommandLine, FixedSwitchesThenProxyProfileAndBlankPage) {
  const std::vector<std::string> expected = {
      "--headless",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-sync",
      "--disable-quic",
      "--disable-dev-shm-usage",
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--host-resolver-rules=MAP * ~NOTFOUND",
      "--proxy-bypass-list=<-loopback>",
      "--remote-debugging-address=127.0.0.1",
      "--remote-debugging-port=0",
      "--proxy-server=http://127.0.0.1:4567",
      "--user-data-dir=/tmp/quillmoor-chromium-abcdef",
      "about:blank",
  };
  EXPECT_EQ(chromium_arguments("127.0.0.1:4567", "/tmp/quillmoor-chromium-abcdef"), expected);
}

TEST(DevToolsActivePort, ReadsPortAndPathOrWaits) {
  using Endpoint = std::optional<DevToolsEndpoint>;
  struct Case {
    const char* name;
    std::string content;
    Result<Endpoint> expected;
  };
  const Case cases[] = {
      {"empty", "", Endpoint()},
      {"port only", "9222", Endpoint()},
      {"port and line break", "9222\n", Endpoint()},
      {"path being written", "9222\n/devtools/bro", Endpoint()},
      {"bad port waits", "92x2\n/devtools/browser/abc-def", Endpoint()},
      {"port too large waits", "65536\n/devtools/browser/abc-def", Endpoint()},
      {"not UTF-8 waits", "9222\n/devtools/browser/\xff", Endpoint()},
      {"CR LF", "+9222\r\n/devtools/browser/ab_c-1\r\n",
       Endpoint(DevToolsEndpoint{9222, "/devtools/browser/ab_c-1"})},
      {"port 0", "0\n/devtools/browser/x", Endpoint(DevToolsEndpoint{0, "/devtools/browser/x"})},
      {"wrong prefix", "9222\n/json/version/abcdefgh", chromium_start_error()},
      {"bad character", "9222\n/devtools/browser/a?b", chromium_start_error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Endpoint> got = parse_devtools_active_port(c.content);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

// Fake browsers (shell scripts) stand in where a real Chromium cannot show
// the fault: one that dies at once, one that writes a bad endpoint file.
class FakeBrowserStart : public ::testing::Test {
 protected:
  Result<std::unique_ptr<BrowserHandle>> start_fake(std::string_view script, ChromiumStartLimits limits = {}) {
    make_executable(m_dir / "browser", script);
    return start_chromium(m_io, search_with({{"QUILLMOOR_CHROMIUM", (m_dir / "browser").string()}}, {}), limits,
                          m_work.path());
  }
  // Profile folders left in the working folder.
  std::size_t leftover_profiles() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(m_work.path())) {
      if (entry.path().filename().string().starts_with("quillmoor-chromium-")) ++count;
    }
    return count;
  }

  UiLanguageScope m_english{kUiEnglish};
  TempDir m_dir;
  TempDir m_work;
  boost::asio::io_context m_io;
};

TEST_F(FakeBrowserStart, ABrowserThatExitsFailsAtTheNextPoll) {
  auto started_at = std::chrono::steady_clock::now();
  Result<std::unique_ptr<BrowserHandle>> handle = start_fake("#!/bin/sh\nexit 3\n");
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().text(), "Could not start Chromium for capture");
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, 3s);
  EXPECT_EQ(leftover_profiles(), 0U);
}

TEST_F(FakeBrowserStart, AMalformedEndpointFailsAtOnceAndTheBrowserIsKilled) {
  // The script writes its pid next to the endpoint file, then stays.
  Result<std::unique_ptr<BrowserHandle>> handle = start_fake(
      "#!/bin/sh\nfor a; do case $a in --user-data-dir=*) d=${a#--user-data-dir=};; esac; done\n"
      "echo $$ > \"$d/../fake-browser.pid\"\nprintf '9222\\n/json/list' > \"$d/DevToolsActivePort\"\nexec sleep 30\n");
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().chain_text(), "Could not start Chromium for capture");
  EXPECT_EQ(leftover_profiles(), 0U);
  pid_t pid = std::stoi(testing::read_file(m_work / "fake-browser.pid"));
  EXPECT_NE(::kill(pid, 0), 0) << "the browser process is still there";
}

TEST_F(FakeBrowserStart, PortZeroIsTakenAndTheConnectionFails) {
  Result<std::unique_ptr<BrowserHandle>> handle = start_fake(
      "#!/bin/sh\nfor a; do case $a in --user-data-dir=*) d=${a#--user-data-dir=};; esac; done\n"
      "printf '0\\n/devtools/browser/abc' > \"$d/DevToolsActivePort\"\nexec sleep 30\n");
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().text(), "Could not start Chromium for capture");
  ASSERT_NE(handle.error().cause(), nullptr);
  EXPECT_EQ(leftover_profiles(), 0U);
}

TEST_F(FakeBrowserStart, NoEndpointWithinTheLimitOrAStopEndsTheWait) {
  const char* silent = "#!/bin/sh\nexec sleep 30\n";
  Result<std::unique_ptr<BrowserHandle>> late = start_fake(silent, ChromiumStartLimits{.endpoint_wait = 300ms});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().chain_text(), "Could not start Chromium for capture");

  CancelTokenPtr token = CancelToken::create();
  CancelScope scope(token);
  token->request_cancel();
  Result<std::unique_ptr<BrowserHandle>> stopped = start_fake(silent);
  ASSERT_FALSE(stopped);
  ASSERT_NE(stopped.error().cause(), nullptr);
  EXPECT_EQ(stopped.error().cause()->kind(), ErrorKind::Cancelled);
  EXPECT_EQ(leftover_profiles(), 0U);
}

}  // namespace
}  // namespace moor::web
