#include "moor-core/web/browser/chromium_launch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/testing/chromium_peer.h"
#include "moor-core/testing/loopback_tcp.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/browser/browser_errors.h"
#include "moor-core/web/browser/devtools_session.h"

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

// The command line by what each switch is there for, not by its spelling or order.
TEST(ChromiumCommandLine, HeadlessInItsOwnProfileWithNoWayOutButTheProxy) {
  const fs::path profile = "/work dir/quillmoor-chromium-ab cd";
  const std::vector<std::string> args = chromium_arguments("127.0.0.1:4567", profile);
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), "about:blank");  // the only page it opens by itself
  std::map<std::string, std::string> switches;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    ASSERT_TRUE(args[i].starts_with("--")) << args[i];
    const std::size_t equals = args[i].find('=');
    const std::string value = equals == std::string::npos ? "" : args[i].substr(equals + 1);
    EXPECT_TRUE(switches.emplace(args[i].substr(0, equals), value).second) << "given twice: " << args[i];
  }
  struct Wanted {
    const char* name;
    std::string value;
  };
  const Wanted wanted[] = {
      // No window, and the throw-away profile (a path with spaces stays one argument).
      {"--headless", ""},
      {"--user-data-dir", profile.string()},
      // Every request, loopback included, goes to the listener that never
      // answers; no name resolves and no UDP goes around the proxy.
      {"--proxy-server", "http://127.0.0.1:4567"},
      {"--proxy-bypass-list", "<-loopback>"},
      {"--host-resolver-rules", "MAP * ~NOTFOUND"},
      {"--disable-quic", ""},
      {"--force-webrtc-ip-handling-policy", "disable_non_proxied_udp"},
      // Nothing the browser would fetch on its own.
      {"--no-first-run", ""},
      {"--no-default-browser-check", ""},
      {"--disable-background-networking", ""},
      {"--disable-component-update", ""},
      {"--disable-default-apps", ""},
      {"--disable-extensions", ""},
      {"--disable-sync", ""},
      // DevTools on loopback, at a port of the browser's choice.
      {"--remote-debugging-address", "127.0.0.1"},
      {"--remote-debugging-port", "0"},
  };
  for (const Wanted& w : wanted) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(switches.contains(w.name));
    EXPECT_EQ(switches.at(w.name), w.value);
  }
  // The sandbox stays on: the browser renders pages of other sites.
  for (const char* off : {"--no-sandbox", "--disable-setuid-sandbox", "--single-process"}) {
    EXPECT_FALSE(switches.contains(off)) << off;
  }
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

// The addresses (as /proc/net/tcp writes them) that listen on TCP `port`.
std::set<std::string> listening_addresses(std::uint16_t port) {
  std::set<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const std::size_t colon = local.rfind(':');
      if (state == "0A" && std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
        found.insert(local.substr(0, colon));
      }
    }
  }
  return found;
}

// A real headless Chromium: Debian's, run through the test wrapper.
class RealChromium : public ::testing::Test {
 protected:
  void SetUp() override { MOOR_REQUIRE_CHROMIUM(); }

  UiLanguageScope m_english{kUiEnglish};
  TempDir m_work;
  boost::asio::io_context m_io;
};

TEST_F(RealChromium, RunsHeadlessInAProfileOfTheWorkFolderWithDevToolsOnLoopbackOnly) {
  Result<std::unique_ptr<BrowserHandle>> started = start_chromium(m_io, m_work.path());
  ASSERT_TRUE(started) << started.error().report();
  BrowserHandle& browser = **started;
  // The browser took the fresh folder made inside the work folder as its profile.
  EXPECT_EQ(browser.profile.path().parent_path(), m_work.path());
  EXPECT_TRUE(browser.profile.path().filename().string().starts_with("quillmoor-chromium-"));
  const std::optional<DevToolsEndpoint> endpoint =
      MUST(parse_devtools_active_port(testing::read_file(browser.profile.path() / "DevToolsActivePort")));
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(listening_addresses(endpoint->port), std::set<std::string>{"0100007F"});

  CaptureContext context;
  json::Value::Object params{{"expression", json::Value("navigator.userAgent")}};
  Result<json::Value> evaluated =
      block_on(m_io, run_cdp_command(browser, context, "Runtime.evaluate", json::Value(std::move(params)),
                                     std::chrono::steady_clock::now() + 10s));
  ASSERT_TRUE(evaluated) << evaluated.error().report();
  const json::Value* result = evaluated->find("result");
  const json::Value* agent = result ? result->find("value") : nullptr;
  ASSERT_TRUE(agent && agent->as_string());
  EXPECT_NE(agent->as_string()->find("HeadlessChrome"), std::string::npos) << *agent->as_string();
}

// True when a connection waits on `listener`.
bool has_pending_connection(const testing::LoopbackListener& listener) {
  pollfd p{listener.fd.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST_F(RealChromium, NothingLeavesTheBrowserNotEvenForLoopbackOrTheProxy) {
  // The browser on its own, with no DevTools session answering for it, loads
  // a page of a loopback server and exits ("--dump-dom"; without the DevTools
  // port, which would keep it running). Without the switches the page would
  // come from that server (or through the proxy, with the browser's own
  // background requests to outside hosts).
  testing::LoopbackListener proxy = testing::listen_loopback();
  testing::LoopbackListener server = testing::listen_loopback();
  ScratchDir profile = MUST(create_scratch_dir("quillmoor-chromium-", m_work.path()));
  std::vector<std::string> args = chromium_arguments("127.0.0.1:" + std::to_string(proxy.port), profile.path());
  args.back() = "http://127.0.0.1:" + std::to_string(server.port) + "/probe";
  std::erase_if(args, [](const std::string& a) { return a.starts_with("--remote-debugging-"); });
  args.insert(args.end() - 1, "--dump-dom");
  platform::ChildSpec spec{.program = testing::chromium_wrapper(),
                           .args = args,
                           .stdin_mode = platform::ChildInput::Null,
                           .stdout_mode = platform::ChildOutput::Null};
  platform::ChildProcess browser = MUST(platform::ChildProcess::spawn(spec));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::optional<platform::ChildExit> exited;
  bool reached_server = false;
  bool reached_proxy = false;
  while (!exited && !reached_server && !reached_proxy && std::chrono::steady_clock::now() < deadline) {
    exited = MUST(browser.try_wait());
    reached_server = has_pending_connection(server);
    reached_proxy = has_pending_connection(proxy);
    if (!exited) std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(reached_server) << "the browser reached the server directly";
  EXPECT_FALSE(reached_proxy) << "the browser sent a request out through the proxy";
  EXPECT_TRUE(exited) << "the browser did not finish the page";
}

}  // namespace
}  // namespace moor::web
