// The remote dump and the connection check over a real OpenSSH server on
// 127.0.0.1. The server's PATH holds only a few shell tools and scripted
// dump utilities (a fake stands in wherever a fault must be scripted: exit
// codes, signals, oversized output, a connection cut mid-dump); the real
// utilities against real servers are in remote_dump_peers_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "moor-core/base/clock.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/database/credentials_text.h"
#include "moor-core/database/remote/remote_check.h"
#include "moor-core/database/remote/remote_dump.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor::database {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "s3cr'et:pw";
constexpr const char* kMariadbVersion = "mariadb-dump  Ver 10.19 Distrib 10.11.6-MariaDB, for debian-linux-gnu";

std::string sql_dump(std::size_t size) {
  const std::string head = "-- MariaDB dump 10.19\n";
  const std::string tail = "\n-- Dump completed on 2024-05-01 10:00:00\n";
  return head + std::string(size - head.size() - tail.size(), '-') + tail;
}

// A dump utility on the server, driven by files in the scenario folder:
// "version" answers --version; otherwise it notes its start in "runs", its
// arguments in "args" and the credentials file it was given in
// "credentials" (and the server's private folder holding it in "folders"),
// writes "stderr" and "dump", then sources "then".
std::string fake_utility(const fs::path& scenario) {
  return "#!/bin/sh\nS='" + scenario.string() +
         "'\n"
         "if [ \"$1\" = --version ]; then cat \"$S/version\"; exit 0; fi\n"
         "echo run >> \"$S/runs\"\n"
         "printf '%s\\n' \"$@\" > \"$S/args\"\n"
         "f=${PGPASSFILE:-}\n"
         "for a in \"$@\"; do case \"$a\" in --defaults-file=*) f=\"${a#--defaults-file=}\";; esac; done\n"
         "cat \"$f\" > \"$S/credentials\"; echo \"${f%/client.cnf}\" >> \"$S/folders\"\n"
         "[ -f \"$S/stderr\" ] && cat \"$S/stderr\" >&2\n"
         "[ -f \"$S/dump\" ] && cat \"$S/dump\"\n"
         "[ -f \"$S/then\" ] && . \"$S/then\"\n"
         "exit 0\n";
}

// Kills the nearest sshd process above the utility: the connection drops
// in the middle of the dump. The utility then writes on until its output
// breaks, as a real one would.
constexpr const char* kCutTheConnection =
    "p=$$; while [ \"$p\" -gt 1 ]; do p=$(awk '{print $4}' /proc/$p/stat); "
    "if [ \"$(cat /proc/$p/comm)\" = sshd ]; then kill -KILL $p; break; fi; done\n"
    "while :; do echo more; sleep 0.1; done\n";

// Keeps writing, as a long dump does, until its output is closed.
constexpr const char* kKeepWriting = "while :; do echo more; sleep 0.1; done\n";

// The server's shell finds only the tools of the suite's own bin folder.
class RemoteDumpSshdTest : public testing::SshdSuite<> {
 protected:
  static void SetUpTestSuite() {
    s_bin = new testing::TempDir("moor-remote-bin-");
    for (const char* tool : {"sh", "mktemp", "cat", "rm", "rmdir", "sleep", "awk", "head"}) {
      fs::create_symlink(fs::path("/usr/bin") / tool, s_bin->path() / tool);
    }
    testing::start_suite_sshd(testing::SshdOptions{.extra_config = "SetEnv PATH=" + s_bin->path().string() + "\n"});
  }
  static void TearDownTestSuite() {
    testing::stop_suite_sshd();
    delete s_bin;
  }
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* tool : {"mariadb-dump", "pg_dump", "mysqldump"}) fs::remove(s_bin->path() / tool);
    install("mariadb-dump");
    install("pg_dump");
    scenario("version", kMariadbVersion);
  }

  void TearDown() override { expect_server_folders_removed(); }

  // The server's private folder of every run is gone once its shell has
  // ended (waits up to 5 s); one that a SIGKILL left behind is removed here
  // and is a failure unless `killed`.
  void expect_server_folders_removed(bool killed = false) {
    std::istringstream folders(noted("folders"));
    for (std::string folder; std::getline(folders, folder);) {
      if (!folder.starts_with("/tmp/quillmoor-db.")) continue;
      for (int i = 0; !killed && i < 500 && fs::exists(folder); ++i) std::this_thread::sleep_for(10ms);
      if (!fs::exists(folder)) continue;
      fs::remove_all(folder);
      if (!killed) ADD_FAILURE() << "the server kept " << folder;
    }
    fs::remove(m_scenario.path() / "folders");
  }

  void install(const char* tool) {
    testing::write_file(s_bin->path() / tool, fake_utility(m_scenario.path()));
    fs::permissions(s_bin->path() / tool, fs::perms::owner_all);
  }
  void scenario(const char* file, const std::string& content) {
    testing::write_file(m_scenario.path() / file, content);
  }
  [[nodiscard]] std::string noted(const char* file) const {
    return fs::exists(m_scenario.path() / file) ? testing::read_file(m_scenario.path() / file) : std::string();
  }
  [[nodiscard]] bool work_is_empty() const { return fs::is_empty(m_work.path()); }

  static SshConfig ssh() { return testing::ssh_config_of(sshd()); }
  static DatabaseConfig config(const char* engine = "mariadb") {
    DatabaseConfig c;
    c.engine = StoredKind<DatabaseEngine>::parse(engine);
    c.transport = DatabaseTransport::Ssh;
    c.host = "127.0.0.1";
    c.port = 3306;
    c.username = "moor";
    c.name = "shop";
    c.ssh = ssh();
    return c;
  }
  // The separate-connection route without waits between attempts.
  Result<DumpOutput> dump(const DatabaseConfig& c, const ProgressHandler& progress = {}) {
    return dump_database_over_ssh("Database dump over SSH", c, c.ssh, "", kPassword, progress, m_work.path(),
                                  RetryPolicy([](std::chrono::milliseconds) { return ok(); }));
  }

  const UiLanguageScope m_english{kUiEnglish};
  testing::TempDir m_scenario{"moor-remote-scenario-"};
  testing::TempDir m_work{"moor-remote-work-"};
  static testing::TempDir* s_bin;
};
testing::TempDir* RemoteDumpSshdTest::s_bin = nullptr;

TEST_F(RemoteDumpSshdTest, StreamsTheDumpAndSendsTheCredentialsOnlyOnStandardInput) {
  const std::string dump_bytes = sql_dump(300 * 1024);
  scenario("dump", dump_bytes);
  std::vector<std::string> statuses;
  const TransferSinkScope sink([&](const Event& e) { statuses.emplace_back(e.status.text()); });
  std::uint64_t reported = 0;
  Result<DumpOutput> out = dump(config(), [&](std::uint64_t n) { reported = n; });
  ASSERT_TRUE(out) << out.error().report() << sshd().log();
  EXPECT_TRUE(testing::read_file(out->folder.path() / "mariadb.sql") == dump_bytes);
  EXPECT_EQ(out->summary.bytes, dump_bytes.size());
  EXPECT_EQ(out->summary.tool_version, kMariadbVersion);
  EXPECT_EQ(reported, dump_bytes.size());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "started");
  EXPECT_EQ(statuses.back(), "completed");
  // The credentials arrived through standard input into the private file;
  // the command line holds the settings but never the password.
  EXPECT_TRUE(MUST(build_credentials_text(config(), kPassword)).equals(noted("credentials")));
  const std::string args = noted("args");
  EXPECT_EQ(args.find("s3cr"), std::string::npos) << args;
  EXPECT_NE(args.find("--single-transaction\n"), std::string::npos) << args;
  EXPECT_EQ(args.find("--set-gtid-purged=OFF"), std::string::npos) << args;
  EXPECT_EQ(args.find("--no-data"), std::string::npos) << args;
}

TEST_F(RemoteDumpSshdTest, ADumpOfExactlyTheLimitPassesAndOneByteMoreFails) {
  DatabaseConfig c = config();
  c.max_megabytes = 1;
  scenario("dump", sql_dump(1048576));
  ASSERT_TRUE(dump(c));
  scenario("dump", sql_dump(1048577));
  Result<DumpOutput> over = dump(c);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "The dump exceeds the configured size limit");
  EXPECT_EQ(noted("runs"), "run\nrun\n");  // not retried
  EXPECT_TRUE(work_is_empty());
}

TEST_F(RemoteDumpSshdTest, FailuresOfTheUtilityAreFinalAndLeaveNothing) {
  struct Case {
    const char* name;
    const char* version;  // answer to --version (empty: keep the MariaDB one)
    const char* engine;
    std::string stderr_text;
    const char* then;
    std::string expected;  // the whole text, or its start when it ends with "…"
    const char* runs;      // the dump command's starts
  };
  const Case cases[] = {
      {"non-zero exit with the password echoed", "", "mariadb",
       "mariadb-dump: Got error: 1045: Access denied (using password: s3cr'et:pw)\n", "exit 2\n",
       "The utility exited with code 2 (", "run\n"},
      {"killed by a signal after a complete dump", "", "mariadb", "", "kill -KILL 0\n",
       "A signal terminated the dump process", "run\n"},
      {"the engine mysql meets a MariaDB client", "mysqldump  Ver 10.19 Distrib 10.11.6-MARIADB", "mysql", "", "",
       "The server uses a MariaDB client. Select MariaDB as the database engine", ""},
      {"the version answer is empty", "  \n", "mariadb", "", "", "Invalid response from the dump utility", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_scenario.path());
    fs::create_directories(m_scenario.path());
    scenario("version", *c.version != '\0' ? c.version : kMariadbVersion);
    scenario("dump", sql_dump(4096));
    if (!c.stderr_text.empty()) scenario("stderr", c.stderr_text);
    if (*c.then != '\0') scenario("then", c.then);
    if (std::string_view(c.engine) == "mysql") install("mysqldump");
    Result<DumpOutput> out = dump(config(c.engine));
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().text().starts_with(c.expected)) << out.error().text();
    EXPECT_EQ(out.error().text().find("s3cr"), std::string::npos) << out.error().text();
    EXPECT_EQ(noted("runs"), c.runs);
    EXPECT_TRUE(work_is_empty());
    // A shell killed by SIGKILL cannot run its clean-up.
    expect_server_folders_removed(std::string_view(c.then).starts_with("kill"));
  }
}

TEST_F(RemoteDumpSshdTest, ThePasswordInDiagnosticsIsRedactedInTheExitError) {
  scenario("stderr", "Access denied (using password: s3cr'et:pw)\n");
  scenario("then", "exit 2\n");
  Result<DumpOutput> out = dump(config());
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text().find("Access denied (using password: [redacted])"), std::string::npos)
      << out.error().text();
  EXPECT_TRUE(out.error().text().ends_with(")"));
  EXPECT_EQ(out.error().code_of(CodeLibrary::ExitStatus), 2);
}

TEST_F(RemoteDumpSshdTest, AMissingUtilityIsNamedAndTheDumpNeverStarts) {
  // No mysqldump on the server's PATH: the shell answers 127.
  Result<DumpOutput> out = dump(config("mysql"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(),
            "The mysqldump utility is unavailable on the SSH server. Install a compatible database client and make "
            "sure the utility is on PATH");
  ASSERT_NE(out.error().cause(), nullptr);
  EXPECT_EQ(out.error().cause()->code_of(CodeLibrary::ExitStatus), 127);
  Result<void> check = check_database_over_ssh(config("mysql"), ssh(), "", kPassword);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().text(), out.error().text());
}

TEST_F(RemoteDumpSshdTest, StandardErrorIsCutAt64KiBWhileTheCommandRunsToItsEnd) {
  scenario("stderr", std::string(100 * 1024, 'e'));
  scenario("then", "echo finished > \"$S/finished\"; exit 3\n");
  Result<DumpOutput> out = dump(config());
  ASSERT_FALSE(out);
  const std::string& text = out.error().text();
  // The kept bytes are the first 65,536 of standard error (the server's
  // shell may print a few lines of its own first).
  const std::size_t kept = text.size() - std::string_view("The utility exited with code 3 ()").size();
  EXPECT_EQ(kept, 65536u);
  EXPECT_EQ(noted("finished"), "finished\n");
}

TEST_F(RemoteDumpSshdTest, AConnectionCutMidDumpIsRetriedWithANewSignInEachTime) {
  scenario("then", kCutTheConnection);
  std::vector<unsigned> retries;
  const RetryNoticeScope notices([&](std::string_view, unsigned attempt) { retries.push_back(attempt); });
  Result<DumpOutput> out = dump(config());
  ASSERT_FALSE(out);
  // Each pass reads standard output, then standard error, from the one
  // connection: the cut is met by whichever read comes next.
  const std::string& text = out.error().text();
  EXPECT_TRUE(text == "The dump stream was interrupted over SSH" ||
              text == "The diagnostics stream was interrupted over SSH")
      << out.error().report();
  ASSERT_NE(out.error().cause(), nullptr);
  EXPECT_EQ(out.error().cause()->kind(), ErrorKind::Ssh);
  EXPECT_EQ(retries, (std::vector<unsigned>{2, 3}));
  EXPECT_EQ(noted("runs"), "run\nrun\nrun\n");
  EXPECT_TRUE(work_is_empty());
}

TEST_F(RemoteDumpSshdTest, TheSourceConnectionSignsInAgainAfterARetryableFailure) {
  // The first run cuts the connection; the second, on the new sign-in, succeeds.
  scenario("dump", sql_dump(8192));
  scenario("then", std::string("[ -f \"$S/cut\" ] || { touch \"$S/cut\"; ") + kCutTheConnection + "}\n");
  fs::create_symlink("/usr/bin/touch", s_bin->path() / "touch");
  SourceConfig source = testing::sftp_source_of(sshd(), sshd().data_dir().string());
  source.parallel_downloads = 1;
  sftp::SftpCell cell = MUST(sftp::open_sftp_connection("Connecting over SFTP", source, nullptr,
                                                        RetryPolicy([](std::chrono::milliseconds) { return ok(); })));
  const LIBSSH2_SESSION* first = cell->session.raw();
  Result<DumpOutput> out = dump_database_over_source_ssh(config(), *cell, kPassword, {}, m_work.path());
  fs::remove(s_bin->path() / "touch");
  ASSERT_TRUE(out) << out.error().report();
  EXPECT_NE(cell->session.raw(), first);
  EXPECT_EQ(noted("runs"), "run\nrun\n");
}

TEST_F(RemoteDumpSshdTest, AStopDuringTheStreamIsCancelledAndTheTransferStopped) {
  scenario("then", kKeepWriting);
  const CancelTokenPtr token = CancelToken::create();
  const CancelScope scope(token);
  std::vector<std::string> statuses;
  const TransferSinkScope sink([&](const Event& e) { statuses.emplace_back(e.status.text()); });
  std::thread stopper([&] {
    for (int i = 0; i < 500 && noted("runs").empty(); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    token->request_cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  Result<DumpOutput> out = dump(config());
  stopper.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), ErrorKind::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "stopped");
  EXPECT_TRUE(work_is_empty());
}

// A clock that jumps a minute ahead once the dump has started streaming, so
// a one-minute limit runs out without waiting; the version probe before it
// keeps real time.
class JumpingClock final : public MonotonicClock {
 public:
  [[nodiscard]] MonotonicInstant now() const override { return std::chrono::steady_clock::now() + m_offset.load(); }
  void jump() { m_offset = std::chrono::minutes(1); }

 private:
  std::atomic<std::chrono::steady_clock::duration> m_offset{};
};

TEST_F(RemoteDumpSshdTest, TheTimeLimitCountsFromTheStartOfTheStream) {
  scenario("dump", "-- MariaDB dump 10.19\n");
  scenario("then", std::string("sleep 1; ") + kKeepWriting);
  DatabaseConfig c = config();
  c.timeout_minutes = 1;
  JumpingClock clock;
  const MonotonicClockScope clock_scope(clock);
  Result<DumpOutput> out = dump(c, [&](std::uint64_t) { clock.jump(); });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "The database dump timed out");
  EXPECT_EQ(noted("runs"), "run\n");
}

TEST_F(RemoteDumpSshdTest, TheCheckRunsTheSchemaOnlyCommandWithinItsOwnLimits) {
  scenario("dump", "schema");
  EXPECT_TRUE(check_database_over_ssh(config(), ssh(), "", kPassword));
  EXPECT_NE(noted("args").find("--no-data\n--single-transaction\n"), std::string::npos) << noted("args");
  EXPECT_TRUE(MUST(build_credentials_text(config(), kPassword)).equals(noted("credentials")));
  fs::remove(m_scenario.path() / "args");
  scenario("version", "pg_dump (PostgreSQL) 15.6");
  EXPECT_TRUE(check_database_over_ssh(config("postgresql"), ssh(), "", kPassword));
  EXPECT_NE(noted("args").find("--schema-only\n--format=custom\n"), std::string::npos) << noted("args");
  // Over 32 MiB of schema fails whatever max_megabytes says.
  scenario("then", "head -c 33554433 /dev/zero\n");
  DatabaseConfig big = config("postgresql");
  big.max_megabytes = 51200;
  Result<void> over = check_database_over_ssh(big, ssh(), "", kPassword);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "The dump exceeds the configured size limit");
  EXPECT_TRUE(work_is_empty());
}

}  // namespace
}  // namespace moor::database
