// The local runs against scripted utilities: each fake is a small shell
// script that answers "--version" and then plays one behaviour (sizes,
// standard error, exit codes, signals, stalls) that a real server cannot be
// made to show on demand. The real utilities run against real servers in
// local_dump_peers_test.cpp.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "moor-core/base/clock.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/database/direct/local_check.h"
#include "moor-core/database/direct/local_dump.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor::database {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Pa55:w\"rd";

// Monotonic time running 100 times faster than the real clock, so minute
// limits pass in a fraction of a second.
class FastClock final : public MonotonicClock {
 public:
  [[nodiscard]] MonotonicInstant now() const override {
    return m_start + (std::chrono::steady_clock::now() - m_start) * 100;
  }

 private:
  MonotonicInstant m_start = std::chrono::steady_clock::now();
};

class LocalDumpTest : public ::testing::Test {
 protected:
  // A fake utility: prints `version` for "--version", else runs `body`.
  void fake(const std::string& body, const std::string& version = "mysqldump  Ver 8.0.36 for Linux") {
    const fs::path path = m_tools / "mysqldump";
    testing::write_file(path, "#!/bin/sh\nif [ \"$1\" = --version ]; then printf '%s\\n' '" + version +
                                  "'; exit 0; fi\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    m_config.client_path = path.string();
  }
  // A dump body that prints `file` and exits 0.
  std::string cat_file(const std::string& bytes) {
    testing::write_file(m_tools / "dump.sql", bytes);
    return "cat '" + (m_tools / "dump.sql").string() + "'";
  }
  Result<DumpOutput> dump() { return dump_database_direct(m_config, kPassword, {}, m_work.path()); }
  static std::string sql_of_size(std::size_t size) {
    std::string head = "-- MySQL dump 10.13\n";
    std::string tail = "\n-- Dump completed on 2026-12-17\n";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  }
  bool work_is_empty() const { return fs::is_empty(m_work.path()); }

  testing::TempDir m_tools;
  testing::TempDir m_work;
  UiLanguageScope m_language{kUiEnglish};
  DatabaseConfig m_config = [] {
    DatabaseConfig c;
    c.transport = DatabaseTransport::Direct;
    c.name = "shop";
    c.username = "moor";
    c.max_megabytes = 1;
    return c;
  }();
};

TEST_F(LocalDumpTest, VersionProbeAnswers) {
  struct Case {
    const char* name;
    const char* engine;
    std::string version_body;  // replaces the whole script's --version answer
    std::string expected;      // "" = accepted
  };
  const Case cases[] = {
      {"nothing", "mysql", "exit 0", "Invalid response from the dump utility"},
      {"white space", "mysql", "printf ' \\n\\t\\n'", "Invalid response from the dump utility"},
      {"over 4096 bytes", "mysql", "head -c 4097 /dev/zero | tr '\\0' v",
       "The dump exceeds the configured size limit"},
      {"1025 bytes", "mysql", "printf '  '; head -c 1025 /dev/zero | tr '\\0' v; echo",
       "Invalid response from the dump utility"},
      {"mariadb client for mysql", "mysql", "echo 'mysqldump from 11.4.2-MARIADB, client 10.19'",
       "Select MariaDB as the database engine for this client"},
      {"mysql client for mariadb", "mariadb", "echo 'mysqldump  Ver 8.0.36'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = m_tools / "tool";
    testing::write_file(path, "#!/bin/sh\nif [ \"$1\" = --version ]; then " + c.version_body + "; exit 0; fi\n" +
                                  cat_file(sql_of_size(100)) + "\n");
    ::chmod(path.c_str(), 0755);
    m_config.client_path = path.string();
    m_config.engine = StoredKind<DatabaseEngine>::parse(c.engine);
    Result<DumpOutput> out = dump();
    EXPECT_EQ(out ? std::string() : out.error().text(), c.expected);
    if (!c.expected.empty()) {
      EXPECT_TRUE(work_is_empty());
    }
  }
}

TEST_F(LocalDumpTest, SizeLimitIsExactAndNothingBeyondIsKept) {
  fake(cat_file(sql_of_size(1048576)));
  Result<DumpOutput> out = dump();
  ASSERT_TRUE(out) << out.error().report();
  EXPECT_EQ(out->summary.bytes, 1048576U);
  EXPECT_EQ(out->summary.tool_version, "mysqldump  Ver 8.0.36 for Linux");
  EXPECT_EQ(fs::file_size(out->folder.path() / "mysql.sql"), 1048576U);

  fake(cat_file(sql_of_size(1048577)));
  Result<DumpOutput> over = dump();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "The dump exceeds the configured size limit");
  EXPECT_EQ(std::distance(fs::directory_iterator(m_work.path()), fs::directory_iterator()),
            1);  // the first dump only
}

TEST_F(LocalDumpTest, DiagnosticsOnSuccessAndFailure) {
  fake(cat_file(sql_of_size(200)) + "; echo \"Warning: using password $(cat /dev/null)Pa55:w\\\"rd\" >&2");
  Result<DumpOutput> out = dump();
  ASSERT_TRUE(out) << out.error().report();
  EXPECT_EQ(out->summary.warnings.back(), "Dump utility diagnostics (Warning: using password [redacted])");

  fake("echo 'Access denied for Pa55:w\"rd' >&2; exit 1");
  Result<DumpOutput> failed = dump();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Dump utility diagnostics (Access denied for [redacted]\n)");
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(failed.error().cause()->text(), "The utility exited with code 1");
  UiLanguageScope ru(kUiRussian);
  EXPECT_EQ(dump().error().text(), "Диагностика утилиты: Access denied for [скрыто]\n");
}

TEST_F(LocalDumpTest, LongStandardErrorIsDrainedAndCut) {
  // 200,000 bytes of "é" (2 bytes each): the 65,536-byte cut is on a character boundary.
  fake("head -c 200000 /dev/zero | sed 's/\\x0/\\xc3\\xa9/g' | head -c 200000 >&2; " + cat_file(sql_of_size(100)));
  Result<DumpOutput> out = dump();
  ASSERT_TRUE(out) << out.error().report();
  const std::string& warning = out->summary.warnings.back();
  EXPECT_EQ(warning.size(), std::string("Dump utility diagnostics ()").size() + 65536);
}

TEST_F(LocalDumpTest, SignalDeathAndStartFailure) {
  fake(cat_file(sql_of_size(100)) + "; kill -9 $$");
  EXPECT_EQ(dump().error().text(), "A signal terminated the dump process");
  EXPECT_TRUE(work_is_empty());

  fake("exit 0");
  const fs::path gone = m_config.client_path;
  fs::remove(gone);
  testing::write_file(gone, "#!/bin/sh\n");  // exists for the settings check, cannot be run
  Result<DumpOutput> out = dump();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "Could not start the local dump utility");
  ASSERT_NE(out.error().cause(), nullptr);
  EXPECT_EQ(out.error().cause()->kind(), ErrorKind::PermissionDenied);
  EXPECT_TRUE(work_is_empty());
}

TEST_F(LocalDumpTest, StopWhileStreamingKillsTheUtilityAndRemovesTheFolder) {
  const fs::path marker = m_tools / "streaming";
  const fs::path child_pid = m_tools / "child.pid";
  // The utility starts a helper in its group, streams, then stalls.
  fake("sleep 30 & echo $! > '" + child_pid.string() + "'; printf -- '-- MySQL dump\\n'; touch '" + marker.string() +
       "'; sleep 30");
  CancelTokenPtr token = CancelToken::create();
  std::vector<std::string> statuses;
  TransferSinkScope sink([&](const Event& e) { statuses.emplace_back(e.status.text()); });
  std::thread stopper([&] {
    while (!fs::exists(marker)) std::this_thread::sleep_for(5ms);
    token->request_cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  Result<DumpOutput> out = [&] {
    CancelScope scope(token);
    return dump();
  }();
  stopper.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), ErrorKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(statuses, (std::vector<std::string>{"started", "stopped"}));
  EXPECT_TRUE(work_is_empty());
  // The helper in the utility's process group went with it.
  // SIGKILL is sent before the dump returns, but a loaded machine may take a
  // while to run the dying process: wait for it with a bound, not a fixed nap.
  const std::string pid = testing::read_file(child_pid);
  const std::string proc = "/proc/" + pid.substr(0, pid.find('\n'));
  const auto alive = [&] {
    // Gone (nothing to read) or a zombie waiting to be reaped: not running.
    const std::string stat = testing::read_file(proc + "/stat");
    return !stat.empty() && stat.find(" Z ") == std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (alive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive());
}

TEST_F(LocalDumpTest, TimeLimitsWhileReadingAndWhileWaitingForTheExit) {
  FastClock clock;
  MonotonicClockScope fast(clock);
  m_config.timeout_minutes = 1;
  // Output closed, the process lingers: the exit wait runs into the limit.
  for (const char* body : {"printf -- '-- MySQL dump\\n'; sleep 5", "exec >&-; sleep 5"}) {
    SCOPED_TRACE(body);
    fake(body);
    const auto started = std::chrono::steady_clock::now();
    Result<void> checked = run_local_check(MUST(locate_dump_utility(m_config, kPassword, std::nullopt)));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "The database dump timed out");
    // 30 s of the check at 100 times the speed, far below the script's 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
}

TEST_F(LocalDumpTest, CheckRunCountsAndDropsOutputWithinItsOwnCap) {
  const fs::path args = m_tools / "args";
  fake("printf '%s\\n' \"$@\" > '" + args.string() + "'; head -c 3000000 /dev/zero");
  m_config.max_megabytes = 1;
  Result<void> ok = check_database_direct(m_config, kPassword);
  EXPECT_TRUE(ok) << ok.error().report();
  const std::string seen = testing::read_file(args);
  EXPECT_NE(seen.find("--no-data\n--databases\nshop\n"), std::string::npos);
  EXPECT_EQ(seen.find(kPassword), std::string::npos);
  EXPECT_TRUE(work_is_empty());

  fake("head -c 33554433 /dev/zero");
  m_config.max_megabytes = 51200;
  EXPECT_EQ(check_database_direct(m_config, kPassword).error().text(), "The dump exceeds the configured size limit");
  fake("echo 'server has gone away' >&2; exit 2");
  Result<void> failed = check_database_direct(m_config, kPassword);
  EXPECT_EQ(failed.error().text(), "Dump utility diagnostics (server has gone away\n)");
  EXPECT_EQ(failed.error().cause()->text(), "The utility exited with code 2");
  EXPECT_TRUE(work_is_empty());
}

}  // namespace
}  // namespace moor::database
