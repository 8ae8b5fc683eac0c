// The window runs a scheduled SFTP backup by itself against a real sshd:
// the Tasks screen shows the running job with its progress and Stop, the
// job completes with an archive that verifies, and its log reads in the
// window's language. A second run is stopped from the window and leaves no
// archive; its Retry asks for confirmation and runs again, and the stopped
// job can be hidden. The server is reached through a relay the test holds,
// so a job stays running for as long as the journey needs to look at it.

#include <QLineEdit>

#include <gtest/gtest.h>

#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "quillmoor/journey/journey.h"
#include "quillmoor/journey/sftp_project.h"

namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

class SftpBackupJourney : public moor::testing::SshdSuite<::testing::TestWithParam<moor::UiLanguage>> {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_relay = std::make_unique<moor::testing::FaultProxy>(sshd().port());
    m_remote = sshd().data_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    moor::testing::write_file(m_remote / "www" / "index.html", "<h1>hello</h1>");
    moor::testing::write_file(m_remote / "www" / "img" / "logo.svg", std::string(40000, 'x'));
    moor::testing::write_file(m_remote / "notes.txt", "notes");
    store_language(data(), GetParam());
    save_due_sftp_project(data(), sshd(), m_relay->port(), m_remote);
  }

  fs::path data() const { return m_dir / "data"; }

  // Starts the window with the server held and waits until the scheduled
  // job shows on the Tasks screen as running, with its Stop button.
  void start_until_running(Journey& journey) {
    m_relay->hold(true);
    ASSERT_TRUE(journey.wait_until_idle());
    ASSERT_TRUE(journey.click("nav-tasks"));
    ASSERT_TRUE(journey.wait_until([&] { return running_job_view(journey.state().running_job).has_value(); },
                                   "the scheduled job to be prepared"));
    ASSERT_TRUE(journey.wait_for("running-job"));
    ASSERT_TRUE(journey.wait_for("job-progress"));
    ASSERT_TRUE(journey.wait_for("stop-backup"));
  }

  moor::testing::TempDir m_dir{"quillmoor-journey-"};
  std::unique_ptr<moor::testing::FaultProxy> m_relay;
  fs::path m_remote;
};

TEST_P(SftpBackupJourney, ScheduledBackupRunsToAVerifiedArchiveWithItsLog) {
  moor::UiLanguageScope scope(GetParam());
  Journey journey("sftp-backup", data());
  start_until_running(journey);
  EXPECT_TRUE(journey.shows_text(moor::texts::kRunning.str()));
  EXPECT_TRUE(journey.shows_text(moor::texts::kConnectingOverSftp.str(), true));
  journey.screenshot("running");
  const std::string job_id = running_job_view(journey.state().running_job)->job.id;

  m_relay->hold(false);
  ASSERT_TRUE(journey.wait_until([&] { return !journey.state().running_job; }, "the job to end"));
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.state().notice.has_value());
  EXPECT_FALSE(journey.state().notice_is_error) << *journey.state().notice;
  EXPECT_EQ(*journey.state().notice, moor::format_text(moor::texts::kBackupSavedFileCount, {"3", ""}));
  ASSERT_TRUE(journey.wait_for("job-" + job_id));
  EXPECT_TRUE(journey.shows_text(moor::texts::kDone.str()));
  journey.screenshot("tasks");

  moor::desktop::DesktopCatalog& catalog = *journey.state().catalog;
  EXPECT_EQ(job_row(catalog, job_id).status, moor::JobStatus::Completed);
  const std::vector<fs::path> archives = archive_files(data() / "archives");
  ASSERT_EQ(archives.size(), 1U);
  EXPECT_EQ(archives[0].filename(), job_id + ".tar") << "the archive takes its job's id";
  EXPECT_EQ(count_rows(catalog, "SELECT COUNT(*) FROM snapshots WHERE id=(SELECT id FROM jobs)"), 1);
  auto opened =
      moor::snapshot::check_snapshot_archive(archives[0], nullptr, std::nullopt, moor::source::archive_check_table());
  ASSERT_TRUE(opened) << opened.error().report();
  EXPECT_EQ(opened->manifest.files.size(), 3U);

  ASSERT_TRUE(journey.click("job-log-" + job_id));
  ASSERT_TRUE(journey.wait_for("job-log-entries"));
  EXPECT_TRUE(journey.shows_text(moor::texts::kJobLog.str()));
  EXPECT_TRUE(journey.shows_text(moor::texts::kConnectingOverSftp.str(), true));
  EXPECT_TRUE(journey.shows_text(moor::texts::kDoneStatus.str(), true));
  journey.screenshot("job-log");

  // Export through the file dialog, which proposes the job's file name.
  ASSERT_TRUE(journey.click("export-job-log"));
  QWidget* name_field = journey.wait_for("fileNameEdit");
  ASSERT_TRUE(name_field);
  EXPECT_EQ(qobject_cast<QLineEdit*>(name_field)->text().toStdString(), "Дорби-" + job_id + ".jsonl");
  const fs::path exported = m_dir / "exported.jsonl";
  qobject_cast<QLineEdit*>(name_field)->clear();
  ASSERT_TRUE(journey.type("fileNameEdit", exported.string()));
  ASSERT_TRUE(journey.press("fileNameEdit", Qt::Key_Return));
  ASSERT_TRUE(journey.wait_until([&] { return journey.state().notice == moor::texts::kLogSaved.str(); },
                                 "the log to be exported"));
  EXPECT_EQ(moor::testing::read_file(exported), moor::testing::read_file(data() / "logs" / (job_id + ".jsonl")));
  ASSERT_TRUE(journey.click("close-job-log"));
  ASSERT_TRUE(journey.wait_for("job-" + job_id));
}

TEST_P(SftpBackupJourney, StopEndsTheJobWithoutAnArchiveThenRetryAndHide) {
  moor::UiLanguageScope scope(GetParam());
  Journey journey("sftp-stop", data());
  start_until_running(journey);
  const std::string job_id = running_job_view(journey.state().running_job)->job.id;

  ASSERT_TRUE(journey.click("stop-backup"));
  ASSERT_TRUE(journey.wait_until([&] { return !journey.state().running_job; }, "the stopped job to end"));
  ASSERT_TRUE(journey.wait_until_idle());
  EXPECT_EQ(journey.state().notice, moor::texts::kBackupStopped.str());
  ASSERT_TRUE(journey.wait_for("job-" + job_id));
  EXPECT_TRUE(journey.shows_text(moor::texts::kStopped.str()));
  journey.screenshot("stopped");

  EXPECT_EQ(job_row(*journey.state().catalog, job_id).status, moor::JobStatus::Stopped);
  EXPECT_TRUE(archive_files(data() / "archives").empty()) << "no archive under a final name";
  EXPECT_EQ(count_rows(*journey.state().catalog, "SELECT COUNT(*) FROM snapshots"), 0);

  // Retry asks first, then runs a new job of the project to its archive.
  ASSERT_TRUE(journey.click("retry-job-" + job_id));
  ASSERT_TRUE(journey.wait_for("backup-confirmation"));
  EXPECT_TRUE(journey.shows_text(moor::format_text(moor::texts::kBackUp, {std::string(kSftpProjectName)})));
  journey.screenshot("confirm");
  m_relay->hold(false);
  ASSERT_TRUE(journey.click("confirm-backup"));
  ASSERT_TRUE(journey.wait_until([&] { return journey.state().running_job.has_value(); }, "the new job to start"));
  ASSERT_TRUE(journey.wait_until([&] { return !journey.state().running_job; }, "the new job to end"));
  ASSERT_TRUE(journey.wait_until_idle());
  EXPECT_EQ(journey.state().notice, moor::format_text(moor::texts::kBackupSavedFileCount, {"3", ""}));
  EXPECT_EQ(archive_files(data() / "archives").size(), 1U);

  // A stopped job can be hidden from the list.
  ASSERT_TRUE(journey.click("hide-job-" + job_id));
  ASSERT_TRUE(journey.wait_until([&] { return journey.find("job-" + job_id) == nullptr; }, "the hidden job to go"));
  ASSERT_TRUE(journey.wait_until_idle());
  EXPECT_EQ(job_row(*journey.state().catalog, job_id).status, moor::JobStatus::Acknowledged);
  m_relay->hold(false);
}

INSTANTIATE_TEST_SUITE_P(Languages, SftpBackupJourney, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey
