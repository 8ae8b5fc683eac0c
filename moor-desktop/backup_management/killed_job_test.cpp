// A site backup whose program is killed while its browser renders: a child
// test process runs a real job (a rendered crawl of a loopback site, in
// Debian's Chromium through testing/peers/chromium_as_user.sh) and is
// killed with SIGKILL. No process that it started, the browser's own
// children included, may outlive it, and the next start-up recovery removes
// what the browser left in the job's work folder.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/platform/child_process.h"
#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/backup_management/backup_runner.h"
#include "moor-desktop/backup_management/backup_start.h"
#include "moor-desktop/backup_management/default_backup_steps.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/recovery/startup_recovery.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kProject = "0c9f3b7a-52d4-4e8b-9a61-7f2e4d3c1b05";

// One process as /proc shows it.
struct ProcessInfo {
  pid_t parent = 0;
  char state = '?';
  std::string command_line;  // arguments joined by spaces
};

std::map<pid_t, ProcessInfo> processes() {
  std::map<pid_t, ProcessInfo> all;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return all;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string base = "/proc/" + std::string(entry->d_name);
    std::string stat;
    if (!std::getline(std::ifstream(base + "/stat"), stat)) continue;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    ProcessInfo info;
    info.state = stat[close + 2];
    info.parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    std::ifstream cmdline(base + "/cmdline");
    std::string argument;
    while (std::getline(cmdline, argument, '\0')) info.command_line += argument + " ";
    all.emplace(static_cast<pid_t>(pid), std::move(info));
  }
  ::closedir(proc);
  return all;
}

// Every living process below `root` (not `root` itself).
std::set<pid_t> descendants(pid_t root) {
  const std::map<pid_t, ProcessInfo> all = processes();
  std::set<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, info] : all) {
      if (found.count(info.parent) != 0 && found.insert(pid).second) grew = true;
    }
  }
  found.erase(root);
  return found;
}

// The living processes (zombies count as ended) among `pids`, or whose
// command line names `folder`.
std::set<pid_t> still_running(const std::set<pid_t>& pids, const std::string& folder) {
  std::set<pid_t> running;
  for (const auto& [pid, info] : processes()) {
    if (info.state == 'Z') continue;
    if (pids.count(pid) != 0 || info.command_line.find(folder) != std::string::npos) running.insert(pid);
  }
  return running;
}

// The child's side: opens the catalog of the data folder it is given, saves
// a site project that renders its pages and runs its backup until killed.
TEST(KilledJobHelper, RunsARenderedSiteBackup) {
  const char* data = std::getenv("MOOR_KILLED_JOB_DATA");
  if (data == nullptr) GTEST_SKIP() << "runs as a child process";
  UiLanguageScope english(kUiEnglish);
  std::shared_ptr<DesktopCatalog> catalog = MUST(open_desktop_catalog(data));
  catalog->mark_recovery_inventory_loaded();
  Profile profile;
  profile.id = std::string(kProject);
  profile.name = "Site";
  profile.source.kind = SourceKind::Http;
  profile.source.root = std::getenv("MOOR_KILLED_JOB_SITE");
  profile.source.http.browser_render = true;
  MUST(catalog->with_connection([&](sql::Connection& db) -> Result<void> {
    return upsert_profile_row(db, kProject, TRY(write_profile_json(profile)));
  }));
  auto store = std::make_shared<platform::fake::MemoryCredentialStore>();
  CancelTokenPtr token = CancelToken::create();
  CancelScope scope(token);
  PreparedJob prepared = MUST(start_manual_backup(catalog, kProject, store));
  const BackupSteps steps = default_backup_steps(store);
  auto outcome = run_backup_job(
      catalog, std::move(prepared), token, [](const JobUpdate&) {}, steps);
  ADD_FAILURE() << "the job ended before it was killed: " << (outcome ? "done" : outcome.error().chain_text());
}

TEST(KilledJobTest, TheBrowserEndsWithTheProgramAndTheNextStartRemovesItsProfile) {
  MOOR_REQUIRE(fs::exists("/usr/lib/chromium/chromium"),
               "Chromium is not installed (scripts/install-deps.sh --test)");
  // The start page renders at once; the page it links to never answers in
  // the test's time, so the crawl (and its browser) is still running when
  // the program is killed.
  testing::ScriptedHttpPeer site(
      R"({"routes":{"/":[{"status":200,"headers":[["Content-Type","text/html"]],)"
      R"("body":"<!doctype html><html><body><a href=\"/slow\">next</a></body></html>"}],)"
      R"("/slow":[{"stall":3600,"status":200,"headers":[["Content-Type","text/html"]],"body":"late"}]}})");
  ASSERT_TRUE(site.started());
  testing::TempDir dir;
  const fs::path data = dir / "data";
  // The data folder, made here, must let the browser's account (the wrapper
  // runs it as another user when the tests run as root) reach its profile.
  MUST(open_desktop_catalog(data));
  for (const fs::path& folder : {dir.path(), data, data / "work"}) {
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  const std::string work = (fs::canonical(data) / "work").string() + "/";

  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  platform::ChildSpec spec{.program = self, .args = {"--gtest_filter=KilledJobHelper.*"}};
  spec.stdout_mode = platform::ChildOutput::Null;
  spec.environment = platform::inherited_environment();
  spec.environment->push_back("MOOR_KILLED_JOB_DATA=" + data.string());
  spec.environment->push_back("MOOR_KILLED_JOB_SITE=" + site.base() + "/");
  spec.environment->push_back("QUILLMOOR_CHROMIUM=" +
                              (testing::source_dir() / "testing/peers/chromium_as_user.sh").string());
  platform::ChildProcess program = MUST(platform::ChildProcess::spawn(spec));

  // Waits until the browser has published its DevTools endpoint: it and its
  // own children are up.
  fs::path profile;
  const auto started = Clock::now();
  while (profile.empty() || !fs::exists(profile / "DevToolsActivePort")) {
    ASSERT_FALSE(MUST(program.try_wait()).has_value()) << "the program ended before its browser started";
    ASSERT_LT(Clock::now() - started, std::chrono::minutes(3)) << "no browser started";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with("quillmoor-chromium-")) profile = it->path();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::set<pid_t> family = descendants(program.pid());
  ASSERT_FALSE(still_running({}, profile.string()).empty()) << "no process runs with the profile";

  ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
  const auto killed = Clock::now();
  std::set<pid_t> left = still_running(family, profile.string());
  while (!left.empty() && Clock::now() - killed < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = still_running(family, profile.string());
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes outlived the program, the first " << *left.begin() << ": "
                            << processes()[*left.begin()].command_line;
  EXPECT_EQ(MUST(program.wait()).signal, SIGKILL);
  ASSERT_TRUE(fs::exists(profile));

  // The next start: the recovery removes the job's work folder, the
  // browser's profile with it.
  UiLanguageScope english(kUiEnglish);
  std::shared_ptr<DesktopCatalog> catalog = MUST(open_desktop_catalog(data));
  RecoveryInventory inventory = MUST(load_recovery_data(*catalog));
  Guarded<RecoveryStatus> status;
  RecoveryReport report = MUST(recover_interrupted_jobs(inventory, catalog->data_folder(), *catalog, status));
  EXPECT_TRUE(report.warning_texts.empty()) << (report.warning_texts.empty() ? "" : report.warning_texts.front());
  EXPECT_EQ(report.interrupted_jobs, 1U);
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_TRUE(fs::is_empty(work));
}

}  // namespace
}  // namespace moor::desktop
