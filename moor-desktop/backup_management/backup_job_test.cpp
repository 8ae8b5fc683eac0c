// Whole backup jobs, from the start to the final catalog state, on a real
// catalog with an in-memory credential store. Steps whose modules stand apart
// (the database dump, retention) are scripted through the service's seams;
// the archive step, the catalog and the job log are real.

#include <gtest/gtest.h>

#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"
#include "moor-desktop/backup_management/default_backup_steps.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using test::BackupJobFixture;
using test::JobRun;
using test::kProject;
using testing::write_file;

// Each test saves a project, adjusts the policy or the scripted steps, runs one or more jobs and
// compares the outcome with the job's row, its log, the updates it sent and the files on disk. The
// project and steps must be in place before run_job, which reads the project by kProject and hands
// over m_steps as they stand. All jobs of a test share m_token, so a cancel requested in one run
// still holds in the next.
class BackupJobTest : public BackupJobFixture {
 protected:
  // The expected file counts rest on these two files. The base class has already opened the
  // catalog by now.
  BackupJobTest() {
    write_file(m_site / "index.html", "<h1>hello</h1>");
    write_file(m_site / "img" / "logo.png", std::string(3000, 'x'));
  }

  // Built from the base's m_dir, which exists before this member. It lies beside the "data"
  // folder, not around it, so a backup of the site never picks up the catalog or its own archives.
  fs::path m_site = m_dir / "site";
};

TEST_F(BackupJobTest, LocalFolderBackupRecordsAVerifiedArchiveAndCompletesTheJob) {
  save_local_project(m_site);
  const JobRun run = run_job();

  const std::optional<Snapshot> snapshot = MUST(run.outcome);
  ASSERT_TRUE(snapshot.has_value());
  // The img folder adds nothing to the count; only index.html and logo.png do.
  EXPECT_EQ(snapshot->file_count, 2u);
  // The recorded size is that of the archive on disk, not the 14 + 3000 bytes of site content.
  EXPECT_EQ(snapshot->bytes, fs::file_size(snapshot->path));
  // Paths compare by their text, so the archive folder is resolved first: a temporary folder
  // reached through a link would otherwise differ from the recorded path.
  EXPECT_EQ(fs::path(snapshot->path).parent_path(), fs::canonical(m_catalog->data_folder() / "archives"));
  // Reads the finished archive back from disk, so the test does not rest on the snapshot record
  // alone.
  MUST(snapshot::check_snapshot_archive(snapshot->path, nullptr, std::nullopt, source::archive_check_table()));

  EXPECT_EQ(run.job.status, JobStatus::Completed);
  EXPECT_FALSE(run.job.error.has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 1);
  // Job and archive share one id: the catalog and the start-up recovery
  // pair them by it.
  EXPECT_EQ(snapshot->id, run.job.id);
  EXPECT_EQ(fs::path(snapshot->path).filename(), run.job.id + ".tar");
  // The inner query gives one path because the table holds one row, as checked above.
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots WHERE json_extract(json,'$.path')=(SELECT json_extract(json,"
                  "'$.path') FROM snapshots)"),
            1);
  // The job ran inside its work folder, which is gone again; the permit and
  // the progress slot are free for the next operation.
  EXPECT_FALSE(fs::exists(m_catalog->data_folder() / "work" / run.job.id));
  EXPECT_FALSE(m_catalog->operation_permit().is_taken());
  EXPECT_FALSE(MUST(m_catalog->progress_slot().lock())->has_value());

  EXPECT_EQ(job_events(run).front(), "started");
  EXPECT_EQ(job_events(run).back(), "completed");
  EXPECT_TRUE(logged(run, "started", "Backup started"));
  EXPECT_TRUE(logged(run, "progress", "Listing files"));
  EXPECT_TRUE(logged(run, "completed", "Archive verified and saved"));
  // Sequence numbers start at 1 and have no gaps: the entry at index 0 carries 1, the next one 2.
  for (std::size_t i = 0; i < run.log.size(); ++i) EXPECT_EQ(run.log[i].sequence, i + 1);

  // Every file's transfer ends in the log; progress counts files finished.
  std::size_t files_completed = 0;
  for (const Entry& entry : run.log) {
    if (entry.event.phase == "Job") continue;
    EXPECT_NE(entry.event.status, EventStatus::Progress) << "transfer progress is never logged: " << entry.event.path;
    if (entry.event.status == EventStatus::Completed) ++files_completed;
  }
  EXPECT_EQ(files_completed, 2u);
  // Each progress update with a file event overwrites the one before, so the last one remains.
  // Status updates and progress without an event are passed over.
  std::optional<JobProgress> last_file;
  for (const JobUpdate& update : run.updates) {
    if (auto* p = std::get_if<ProgressUpdate>(&update); p && p->progress.event) last_file = p->progress;
  }
  ASSERT_TRUE(last_file.has_value());
  EXPECT_EQ(last_file->current, 2u);
  EXPECT_EQ(last_file->total, 2u);
  EXPECT_EQ(last_file->unit, "files");
}

TEST_F(BackupJobTest, DatabaseDumpAndSiteMakeOneBundle) {
  save_local_project(m_site);
  // save_project takes only a source, so the database is added to the stored row afterwards, with
  // its password filed under the database's own service name.
  MUST(m_catalog->with_connection([&](sql::Connection& db) -> Result<void> {
    PendingSecretChanges pending(m_store);
    TRY(store_connection_secret(pending, db, kDatabaseCredentialService, kProject, SecretBuffer("db-pw")));
    pending.commit();
    // json(?1) makes the bound text a nested object; without it json_set would store the whole
    // text as one JSON string.
    TRY(db.execute("UPDATE profiles SET json=json_set(json,'$.database',json(?1)) WHERE id=?2",
                   R"({"engine":"mariadb","transport":"direct","max_megabytes":64})", kProject));
    return ok();
  }));
  std::string seen_password;
  fs::path seen_work_dir;
  // Stands in for a real dump: it notes what the job passed in, contacts no server and returns a
  // folder with one SQL file. The expected phase text goes with the "direct" transport set above.
  m_steps.database_dump = [&](const DumpRequest& request) -> Result<source::DumpFolder> {
    seen_password = std::string(request.password.view());
    seen_work_dir = request.work_dir;
    EXPECT_EQ(request.phase, "Direct database dump");
    // Created inside the job's work folder, so that the removal of that folder takes the dump
    // along.
    ScratchDir folder = TRY(create_scratch_dir("quillmoor-db-", request.work_dir));
    write_file(folder.path() / "mariadb.sql", "CREATE TABLE t(x INT);");
    DatabaseSummary summary;
    summary.engine = DatabaseEngine::Mariadb;
    // The folder is moved into the result, so it outlives this function and belongs to the job
    // from here on.
    return source::DumpFolder{std::move(folder), summary};
  };

  const JobRun run = run_job();
  const std::optional<Snapshot> snapshot = MUST(run.outcome);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(seen_password, "db-pw");
  ASSERT_TRUE(snapshot->database.has_value());
  EXPECT_EQ(snapshot->database->engine.text(), "mariadb");
  const auto opened =
      MUST(snapshot::check_snapshot_archive(snapshot->path, nullptr, std::nullopt, source::archive_check_table()));
  std::vector<std::string> paths;
  for (const FileRecord& file : opened.manifest.files) paths.push_back(file.path);
  // The comparison also fixes the order: the dump under database/, the site under site/, and "img"
  // before "index" because m sorts before n.
  EXPECT_EQ(paths, (std::vector<std::string>{"database/mariadb.sql", "site/img/logo.png", "site/index.html"}));
  EXPECT_TRUE(logged(run, "progress", "Database dump downloaded to the job's temporary folder"));
  EXPECT_TRUE(logged(run, "progress", "Listing files"));
  // The source opened, so the connection type is locked; the failing jobs further down leave it
  // unlocked.
  EXPECT_TRUE(stored_project().connection_locked);
  // The staging folders were inside the job's work folder and went with it.
  EXPECT_EQ(seen_work_dir, m_catalog->data_folder() / "work" / run.job.id);
  EXPECT_FALSE(fs::exists(m_catalog->data_folder() / "work" / run.job.id));
}

TEST_F(BackupJobTest, StopDuringTheArchiveStepEndsTheJobStopped) {
  save_local_project(m_site);
  // The observer is called from within the archive step, so the Stop lands at the same point in
  // every run, without a second thread or a delay.
  m_steps.snapshot.observer = [this](snapshot::SnapshotStage stage) {
    if (stage == snapshot::SnapshotStage::Assembled) m_token->request_cancel();
  };
  const JobRun run = run_job();

  // A Stop is not an error: the outcome holds a value, and that value is an empty optional. An
  // error here would mean a failed job, a filled optional a completed one.
  ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().text();
  EXPECT_FALSE(run.outcome->has_value());
  EXPECT_EQ(run.job.status, JobStatus::Stopped);
  EXPECT_TRUE(run.job.finished_at.has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 0);
  // The Stop came after the archive was assembled, so this shows that the unfinished file was
  // cleared away as well.
  EXPECT_TRUE(fs::is_empty(m_catalog->data_folder() / "archives"));
  EXPECT_EQ(job_events(run).back(), "stopped");
  EXPECT_TRUE(logged(run, "stopped", "The user stopped the backup"));
  EXPECT_FALSE(m_catalog->operation_permit().is_taken());
}

// Counterpart of the previous test: the same request, made one stage too late. Once the token is
// finished the result stands, and the job completes with its snapshot.
TEST_F(BackupJobTest, AStopAfterTheTokenWasFinishedChangesNothing) {
  save_local_project(m_site);
  m_steps.snapshot.observer = [this](snapshot::SnapshotStage stage) {
    if (stage == snapshot::SnapshotStage::TokenFinished) m_token->request_cancel();
  };
  const JobRun run = run_job();
  ASSERT_TRUE(MUST(run.outcome).has_value());
  EXPECT_EQ(run.job.status, JobStatus::Completed);
}

TEST_F(BackupJobTest, FailuresEndTheJobFailedWithTheirTextInTheLog) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
  };
  // The cases share one catalog and run in order, each saving over the same project row. The
  // expected text is compared with the outcome, the job's row and the log.
  const std::vector<Case> cases = {
      {"source step fails before any request",
       [&] {
         SourceConfig source;
         source.kind = SourceKind::S3;
         // Bucket names allow neither capitals nor underscores, so the name is refused before any
         // request is sent.
         source.host = "Not_A_Bucket";
         save_project(source, kS3CredentialService, "secret");
       },
       "Enter the name of a general purpose S3 bucket"},
      {"required secret missing from the store",
       [&] {
         SourceConfig source;
         source.kind = SourceKind::Ftp;
         source.root = "/";
         source.host = "127.0.0.1";
         // No service or secret is passed, so nothing is stored for this connection's password.
         save_project(source);
       },
       "Could not read the connection password from the system credential store"},
      {"removed source kind",
       [&] {
         // The order matters: save_local_project admits local folders so that the project can be
         // saved, and only then is the kind withdrawn. The other way round, the save would admit
         // it again.
         save_local_project(m_site);
         m_catalog->set_local_sources_admitted(false);
       },
       "Local folder connections have been removed. Choose a network source in the project options."},
      {"unknown source kind",
       [&] {
         SourceConfig source;
         source.kind = StoredKind<SourceKind>::parse("gopher");
         source.root = "/";
         save_project(source);
       },
       "Source protocol not implemented in this version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const JobRun run = run_job();
    ASSERT_FALSE(run.outcome.has_value());
    EXPECT_EQ(run.outcome.error().text(), c.text);
    // run_job fills in the id only after a successful start, so an empty id means there is no row
    // or log to check.
    if (run.job.id.empty()) continue;  // refused by the preparation: no job
    EXPECT_EQ(run.job.status, JobStatus::Failed);
    EXPECT_EQ(run.job.error, c.text);
    EXPECT_EQ(job_events(run).front(), "started");
    EXPECT_EQ(job_events(run).back(), "failed");
    EXPECT_TRUE(logged(run, "failed", c.text));
    EXPECT_FALSE(stored_project().connection_locked) << "a source that never opened does not lock the type";
    EXPECT_FALSE(m_catalog->operation_permit().is_taken());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 0);
}

TEST_F(BackupJobTest, FailedRetentionIsOnlyAWarningOfACompletedJob) {
  save_local_project(m_site);
  set_policy(1, false);
  // Starts at 0, so the later check for 1 also proves that retention was called, with the policy's
  // keep_latest.
  std::uint32_t kept = 0;
  m_steps.apply_retention = [&](DesktopCatalog&, std::string_view project, std::string_view, std::uint32_t keep) {
    EXPECT_EQ(project, kProject);
    kept = keep;
    // The failure comes after the archive is saved, so it must not turn a good backup into a
    // failed job.
    return Result<void>(Error("archive is busy"));
  };
  const JobRun run = run_job();

  ASSERT_TRUE(MUST(run.outcome).has_value());
  EXPECT_EQ(kept, 1u);
  EXPECT_EQ(run.job.status, JobStatus::Completed);
  const std::string warning = "Could not apply the backup retention policy: archive is busy";
  const std::vector<std::string> events = job_events(run);
  // Guards the next line: size() is unsigned, and size() - 2 would wrap round with fewer than two
  // events.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "warning");
  EXPECT_EQ(events.back(), "completed");
  EXPECT_TRUE(logged(run, "warning", warning));
  bool status_sent = false;
  for (const JobUpdate& update : run.updates) {
    // Each status update overwrites the flag, so it ends true only when the last status sent is
    // the warning.
    if (auto* s = std::get_if<StatusUpdate>(&update)) status_sent = s->text == warning;
  }
  EXPECT_TRUE(status_sent);
}

TEST_F(BackupJobTest, IncrementalPolicyBuildsOnTheNewestArchive) {
  save_local_project(m_site);
  // No keep_latest is stored, so the policy sets no limit on the archives and only the incremental
  // choice is in play.
  set_policy(std::nullopt, true);
  const Snapshot first = *MUST(run_job().outcome);
  write_file(m_site / "new.txt", "added");
  const JobRun second = run_job();
  const Snapshot next = *MUST(second.outcome);
  // The base is recorded twice, in the snapshot and in the job's row, and both must name the first
  // archive.
  EXPECT_EQ(next.base_id, first.id);
  EXPECT_EQ(second.job.incremental_base, first.id);

  // The newest archive moved away: the next one is full again.
  fs::rename(next.path, m_dir / "moved.tar");
  // Only the newest snapshot is considered as a base. Its file is gone from the recorded path, so
  // the job does not fall back to the first archive but writes a full one.
  const JobRun third = run_job();
  EXPECT_FALSE(MUST(third.outcome)->base_id.has_value());
  EXPECT_FALSE(third.job.incremental_base.has_value());
}

// These refusals come from start_manual_backup, before a job row is written, so run_job returns
// early with the error.
TEST_F(BackupJobTest, RefusedStartsLeaveNoJob) {
  SourceConfig source;
  source.kind = SourceKind::Sftp;
  source.root = "/srv";
  source.host_key = "MD5:aa";
  save_project(source);
  EXPECT_EQ(run_job().outcome.error().text(), "Verify and confirm the SSH server fingerprint");

  save_local_project(m_site);
  {
    // Holds the permit until the end of the block, so the start inside finds it taken. The next
    // start needs it free again.
    auto held = m_catalog->operation_permit().try_take();
    EXPECT_EQ(run_job().outcome.error().text(), "Another operation is already running");
  }
  // Comes last because the token stays cancelled for the rest of the test.
  m_token->request_cancel();
  EXPECT_EQ(run_job().outcome.error().text(), "The user stopped the backup");
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_FALSE(m_catalog->operation_permit().is_taken());
}

// A due schedule whose start fails leaves its claimed job ended: "failed"
// with the start's text, or "stopped" when the job's token was cancelled.
TEST_F(BackupJobTest, AScheduledStartThatFailsEndsItsClaimedJob) {
  save_local_project(m_site);
  MUST(save_schedule(*m_catalog, kProject, ScheduleSetting{*TimeOfDay::from_hms(3, 0, 0), 1}));
  // Far ahead of the real clock: at 04:00 on this day the 03:00 schedule saved just now is due.
  LocalDate day = *LocalDate::from_ymd(2100, 1, 1);
  // Reads the schedule afresh on every call, so the claim carries the row as it stands after an
  // earlier claim.
  auto start_due = [&]() {
    const BackupSchedule listed = MUST(m_catalog->with_connection([](sql::Connection& db) {
                                    return list_schedules(db);
                                  })).at(std::string(kProject));
    CancelScope scope(m_token);
    const LocalDateTime now{day, *TimeOfDay::from_hms(4, 0, 0)};
    // Runs after `now` is built: the first call uses 1 January, the second 10 January.
    day = *LocalDate::from_ymd(2100, 1, 10);  // the next call is due again
    return start_scheduled_backup(m_catalog, kProject, m_store, ScheduleClaim{listed, now});
  };
  // Returns the newest row, so after the second start it gives the second job.
  auto only_job = [&]() {
    const std::string json = MUST(m_catalog->with_connection([](sql::Connection& db) {
      return db.query_one<std::string>("SELECT json FROM jobs ORDER BY rowid DESC LIMIT 1");
    }));
    return MUST(decode_job(json));
  };

  {
    // Makes the start fail although the schedule is due. A manual start refused for the same
    // reason leaves no job; here the claimed one stays and must be ended.
    auto held = m_catalog->operation_permit().try_take();
    const auto refused = start_due();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Another operation is already running");
  }
  Job job = only_job();
  EXPECT_EQ(job.status, JobStatus::Failed);
  EXPECT_EQ(job.error, "Another operation is already running");

  m_token->request_cancel();
  const auto stopped = start_due();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "The user stopped the backup");
  job = only_job();
  EXPECT_EQ(job.status, JobStatus::Stopped);
  // One failed and one stopped job: each claim left its own row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 2);
  EXPECT_FALSE(m_catalog->operation_permit().is_taken());
}

}  // namespace
}  // namespace moor::desktop

namespace moor::desktop {
namespace {

TEST_F(BackupJobTest, ProgramStepsKeepTheNewestArchivesByThePolicy) {
  // Replaces the whole set of steps, including the store the fixture put there, so m_store is
  // passed in again. Retention now really deletes.
  m_steps = default_backup_steps(m_store);
  m_catalog->mark_recovery_finished();
  save_local_project(m_dir / "site");
  // Keep one archive, incremental off, so the second archive does not build on the first, which is
  // about to go.
  set_policy(1, false);
  const Snapshot first = *MUST(run_job().outcome);
  const JobRun second = run_job();
  const Snapshot kept = *MUST(second.outcome);
  EXPECT_EQ(second.job.status, JobStatus::Completed);
  // Two archives against a limit of one: the second job removes the older one, its file as well as
  // its catalog row.
  EXPECT_FALSE(std::filesystem::exists(first.path));
  EXPECT_TRUE(std::filesystem::exists(kept.path));
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 1);
}

}  // namespace
}  // namespace moor::desktop
