// Whole backup jobs of database-only projects with the program's own steps,
// one job per route that leaves this machine through SSH: the local pg_dump
// through an SSH tunnel, and the server's mariadb-dump over SSH. The SSH
// server (testing/sshd_peer.h) and the database servers
// (testing/database_peers.h) are real and run on 127.0.0.1.

#include <gtest/gtest.h>

#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/database_peers.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"
#include "moor-desktop/backup_management/default_backup_steps.h"
#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {
namespace {

using test::BackupJobFixture;
using test::JobRun;
using test::kProject;

// Characters both credential forms escape, and a quote for the shell.
constexpr const char* kPassword = "p:a\\s\"s' w#rd";

// Each instantiation has its own static peer, so the PostgreSQL and MariaDB suites each start one
// database server and share it among their tests. A test saves a project with
// save_database_project, runs the fixture's job and hands a successful run to archived_files.
template <class Peer>
class DatabaseBackupJobTest : public testing::SshdSuite<BackupJobFixture> {
 protected:
  static void SetUpTestSuite() {
    testing::start_suite_sshd();
    s_peer = new Peer(kPassword);
  }
  // Tears down in the reverse order of the start, the database server before the SSH server.
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
    testing::stop_suite_sshd();
  }
  void SetUp() override {
    SshdSuite::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here before the peer is used.
    if (IsSkipped() || HasFatalFailure()) return;
    MOOR_REQUIRE(s_peer->started(), "the database server did not start");
    // The steps get the same credential store that save_database_project writes the password to.
    m_steps = default_backup_steps(m_store);
  }

  // Builds settings that reach the suite's peer; it reads s_peer, so it works only between suite
  // set-up and teardown. The host is loopback for both routes, because the SSH server and the
  // database server share this machine.
  static DatabaseConfig database(const char* engine, const char* transport) {
    DatabaseConfig c;
    c.engine = StoredKind<DatabaseEngine>::parse(engine);
    c.transport = StoredKind<DatabaseTransport>::parse(transport);
    c.tls_mode = DatabaseTlsMode::Disable;
    c.host = "127.0.0.1";
    c.port = s_peer->port();
    c.username = "moor";
    c.name = "shop";
    c.max_megabytes = 64;
    c.ssh = testing::ssh_config_of(sshd());
    return c;
  }

  // Saves a database-only project with its password, as the editor does.
  void save_database_project(const DatabaseConfig& config) {
    Profile profile;
    profile.id = std::string(kProject);
    profile.name = "Shop";
    profile.source.kind = SourceKind::Database;
    profile.database = config;
    MUST(m_catalog->with_connection([&](sql::Connection& db) {
      // The password and the project row go through one save, under the same project id, so that
      // the job can find the secret by the project.
      return save_with_connection_secrets(db, m_store, [&](PendingSecretChanges& pending) -> Result<void> {
        TRY(store_connection_secret(pending, db, kDatabaseCredentialService, kProject, SecretBuffer(kPassword)));
        return upsert_profile_row(db, kProject, TRY(write_profile_json(profile)));
      });
    }));
  }

  // Runs the job and returns the archive's file list; the job must succeed.
  std::vector<std::string> archived_files(const JobRun& run, std::string_view phase) {
    const std::optional<Snapshot> snapshot = MUST(run.outcome);
    EXPECT_TRUE(snapshot.has_value());
    if (!snapshot) return {};
    EXPECT_EQ(run.job.status, JobStatus::Completed);
    EXPECT_TRUE(snapshot->database.has_value());
    EXPECT_TRUE(logged(run, "progress", "Database dump downloaded to the job's temporary folder"));
    bool phase_shown = false;
    // The phase may come and go among other updates, so one match anywhere in the run is enough.
    for (const JobUpdate& update : run.updates) {
      if (const auto* p = std::get_if<ProgressUpdate>(&update)) phase_shown |= p->progress.phase == phase;
    }
    EXPECT_TRUE(phase_shown) << phase;
    // The list comes from the manifest of the archive on disk, so it shows what was written and
    // not just what the job reported.
    const auto opened =
        MUST(snapshot::check_snapshot_archive(snapshot->path, nullptr, std::nullopt, source::archive_check_table()));
    std::vector<std::string> paths;
    for (const FileRecord& file : opened.manifest.files) paths.push_back(file.path);
    return paths;
  }

  static inline Peer* s_peer = nullptr;
};

using PostgresBackupJobTest = DatabaseBackupJobTest<testing::PostgresPeer>;
using MariadbBackupJobTest = DatabaseBackupJobTest<testing::MariadbPeer>;

// Covers the route where pg_dump runs on this machine and only its connection passes through SSH.
TEST_F(PostgresBackupJobTest, TunnelRouteArchivesTheLocalPgDump) {
  save_database_project(database("postgresql", "ssh-tunnel"));
  const JobRun run = run_job();
  // Asserted before archived_files unwraps the outcome, so that a failure prints the job's report
  // together with the SSH server's log.
  ASSERT_TRUE(run.outcome) << run.outcome.error().report() << sshd().log();
  const std::vector<std::string> files = archived_files(run, "PostgreSQL dump through an SSH tunnel");
  EXPECT_NE(std::find(files.begin(), files.end(), "database/postgresql.dump"), files.end());
  EXPECT_EQ(run.outcome->value().database->engine.text(), "postgresql");
}

// Covers the route where the utility runs on the server's side; the dump arrives as an SQL text
// file, unlike the .dump file of the PostgreSQL test.
TEST_F(MariadbBackupJobTest, SshRouteArchivesTheServersDump) {
  save_database_project(database("mariadb", "ssh"));
  const JobRun run = run_job();
  ASSERT_TRUE(run.outcome) << run.outcome.error().report() << sshd().log();
  const std::vector<std::string> files = archived_files(run, "Database dump over SSH");
  EXPECT_NE(std::find(files.begin(), files.end(), "database/mariadb.sql"), files.end());
}

// Only the database name differs from the passing test above, so the server and the sign-in
// settings are known to work. A failed dump must leave a failed job, no snapshot row, and no
// password in the error shown to the user.
TEST_F(MariadbBackupJobTest, SshRouteFailureFailsTheJobWithTheUtilitysWords) {
  DatabaseConfig config = database("mariadb", "ssh");
  config.name = "no_such_db";
  save_database_project(config);
  const JobRun run = run_job();
  ASSERT_FALSE(run.outcome);
  EXPECT_EQ(run.job.status, JobStatus::Failed);
  EXPECT_EQ(run.outcome.error().text().find(kPassword), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 0);
}

}  // namespace
}  // namespace moor::desktop
