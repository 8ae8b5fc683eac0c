// A whole SFTP backup job against a real OpenSSH server on 127.0.0.1
// (testing/sshd_peer.h), and a parked session taken over by the job.

#include <gtest/gtest.h>

#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using test::BackupJobFixture;
using test::JobRun;
using test::kProject;

class SftpBackupJobTest : public testing::SshdSuite<BackupJobFixture> {
 protected:
  // The base SetUp has to run first and may skip or fail the test; without the early return the
  // lines below would use a server that is not there.
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A folder named after the running test keeps the files of the tests apart on the server.
    m_root = sshd().data_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    testing::write_file(m_root / "www" / "index.php", "<?php echo 1;");
    testing::write_file(m_root / "www" / "a" / "b.txt", std::string(70000, 'b'));
    testing::write_file(m_root / "notes.txt", "notes");
  }

  SourceConfig source() const {
    SourceConfig c = testing::sftp_source_of(sshd(), m_root.string());
    // Fewer downloads at once than the three files of the tree, so at least one file has to wait
    // for a free slot.
    c.parallel_downloads = 2;
    return c;
  }

  fs::path m_root;
};

TEST_F(SftpBackupJobTest, CopiesTheServerFolderIntoARecordedArchive) {
  save_project(source());
  const JobRun run = run_job();

  const std::optional<Snapshot> snapshot = MUST(run.outcome);
  ASSERT_TRUE(snapshot.has_value());
  // The three files SetUp wrote; the folders "www" and "www/a" are not counted.
  EXPECT_EQ(snapshot->file_count, 3u);
  const auto opened =
      MUST(snapshot::check_snapshot_archive(snapshot->path, nullptr, std::nullopt, source::archive_check_table()));
  EXPECT_EQ(opened.manifest.source_kind.text(), "sftp");
  EXPECT_EQ(run.job.status, JobStatus::Completed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 1);
  EXPECT_TRUE(stored_project().connection_locked);
  EXPECT_TRUE(logged(run, "progress", "Connecting over SFTP"));
  EXPECT_FALSE(logged(run, "progress", "Listing files")) << "an SFTP source is listed while it is copied";
}

// Parks a session twice, once under the project's own settings and once under another user name,
// and looks at what start_manual_backup does with the slot each time.
TEST_F(SftpBackupJobTest, ParkedSessionOfTheProjectIsTakenOverOnlyWhenItStillFits) {
  SourceConfig config = source();
  save_project(config);
  // A session signed in with the project's settings, parked as if opened
  // for `settings`.
  auto park = [&](const SourceConfig& settings) {
    // The sign-in uses the project's real settings in both cases; only the settings recorded on
    // the session change afterwards. A refused session is therefore refused for its recorded
    // settings, not for a broken connection.
    sftp::SftpConnection session = MUST(sftp::connect_sftp(config, nullptr));
    session.config = settings;
    MUST(m_catalog->parked_session().with([&](std::optional<ParkedSession>& slot) -> Result<void> {
      slot = ParkedSession{std::string(kProject), std::move(session)};
      return ok();
    }));
  };

  park(config);
  {
    CancelScope scope(m_token);
    PreparedJob job = MUST(start_manual_backup(m_catalog, kProject, m_store));
    // The session left the slot for the prepared job, which carries it into run_backup_job when it
    // is moved there.
    EXPECT_TRUE(job.reusable_sftp.has_value());
    const auto outcome = run_backup_job(
        m_catalog, std::move(job), m_token, [](JobUpdate) {}, m_steps);
    EXPECT_TRUE(MUST(outcome).has_value());
  }

  // Parked for another account: closed, and the job signs in afresh.
  SourceConfig other = config;
  // One differing field is enough to make the session unfit.
  other.username = "someone-else";
  park(other);
  // The first scope has ended with its block, so the token can be replaced before the second job
  // gets a scope of its own.
  m_token = CancelToken::create();
  CancelScope scope(m_token);
  PreparedJob job = MUST(start_manual_backup(m_catalog, kProject, m_store));
  EXPECT_FALSE(job.reusable_sftp.has_value());
  // This job is prepared but not run. The empty slot shows that an unfit session is dropped rather
  // than kept for a later job.
  EXPECT_FALSE(MUST(m_catalog->parked_session().lock())->has_value());
}

}  // namespace
}  // namespace moor::desktop
