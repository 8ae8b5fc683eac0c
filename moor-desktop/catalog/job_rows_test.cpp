/*
 * Runs the job functions against a real catalog in a temporary directory, under English texts and
 * a clock that moves when a test moves it. Jobs are written through those functions, then the
 * stored row is read back as raw text or decoded and compared with the returned value. The
 * fixture's helpers unwrap their results, so they suit steps that must succeed; tests of a failure
 * call with_connection themselves to examine the error. The final test works on jobs in memory and
 * needs no catalog.
 */
#include "moor-desktop/catalog/job_rows.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/fake_clock.h"
#include "moor-core/testing/small_volume.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kStillRunningText = "The job is still running or has already completed";

class JobRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { open(m_dir / "data"); }
  void open(const fs::path& data) {
    // The old handle must go first: the assignment below would otherwise open the new catalog
    // while the old one is still alive, and opening the same folder would be refused.
    m_catalog.reset();
    m_catalog = MUST(open_desktop_catalog(data));
  }

  template <class F>
  auto with_db(F&& body) {
    return MUST(m_catalog->with_connection(std::forward<F>(body)));
  }
  void run(std::string_view statements) {
    with_db([&](sql::Connection& db) { return db.execute_batch(statements); });
  }
  void add_profile(std::string_view id) {
    with_db([&](sql::Connection& db) -> Result<void> {
      // The recent list checks just that a row with this id exists, so an empty document is
      // enough.
      TRY(db.execute("INSERT INTO profiles(id,json) VALUES(?1,'{}')", id));
      return ok();
    });
  }
  // Hands the job back so that a test can create, store and keep it in one expression.
  Job saved(Job job) {
    with_db([&](sql::Connection& db) { return save_job(db, job); });
    return job;
  }
  // The raw document, for exact comparison; empty when there is no such row.
  std::optional<std::string> row_of(std::string_view id) {
    return with_db(
        [&](sql::Connection& db) { return db.query_optional<std::string>("SELECT json FROM jobs WHERE id=?1", id); });
  }
  std::vector<Job> recent() {
    return with_db([](sql::Connection& db) { return list_recent_jobs(db); });
  }
  std::int64_t count(std::string_view table) {
    return with_db([&](sql::Connection& db) {
      // A table name cannot be a bound parameter, so it is joined into the text. The tests pass
      // fixed names.
      return db.query_one<std::int64_t>("SELECT count(*) FROM " + std::string(table));
    });
  }
  // Asks the current catalog, so the path stays right after a test has called open() with another
  // folder.
  const fs::path& data() const { return m_catalog->data_folder(); }

  testing::TempDir m_dir;
  UiLanguageScope m_english{kUiEnglish};
  // Expected times count from this instant: 90 seconds later is 1715680890. The clock is declared
  // before the scope that refers to it, so it outlives that scope.
  testing::FakeWallClock m_clock{WallInstant(1715680800s)};
  WallClockScope m_clock_scope{m_clock};
  // Declared last and therefore destroyed first, so the catalog is closed before m_dir is removed.
  std::shared_ptr<DesktopCatalog> m_catalog;
};

TEST_F(JobRowsTest, DocumentsHaveNullsForAbsentValuesAndIncrementalBaseOnlyWhenSet) {
  const Job job = saved(new_job(JobKind::Backup, std::nullopt, std::nullopt, std::nullopt));
  // A UUID in text form has 32 hexadecimal digits and 4 hyphens. The version digit opens the third
  // group, at index 8 + 1 + 4 + 1 = 14.
  ASSERT_EQ(job.id.size(), 36u);
  EXPECT_EQ(job.id[14], '4');  // version 4
  EXPECT_EQ(MUST(Uuid::parse(job.id)).to_string(), job.id);
  // Comparing the raw text fixes the order of the keys and the written nulls. The incremental_base
  // key is left out altogether when it has no value.
  EXPECT_EQ(row_of(job.id), "{\"id\":\"" + job.id +
                                "\",\"kind\":\"backup\",\"profile_id\":null,\"restore_parent\":null,"
                                "\"status\":\"running\",\"started_at\":1715680800,\"finished_at\":null,"
                                "\"error\":null,\"archive_dir\":null}");

  Job restore = new_job(JobKind::Restore, "p1", "/home/u/restored", "/srv/archives");
  restore.incremental_base = "base-id";
  saved(restore);
  EXPECT_EQ(row_of(restore.id), "{\"id\":\"" + restore.id +
                                    "\",\"kind\":\"restore\",\"profile_id\":\"p1\",\"restore_parent\":"
                                    "\"/home/u/restored\",\"status\":\"running\",\"started_at\":1715680800,"
                                    "\"finished_at\":null,\"error\":null,\"archive_dir\":\"/srv/archives\","
                                    "\"incremental_base\":\"base-id\"}");

  // A clock before 1970 starts jobs at 0.
  m_clock.set(WallInstant(-5s));
  EXPECT_EQ(new_job(JobKind::Verify, std::nullopt, std::nullopt, std::nullopt).started_at, 0u);
}

TEST_F(JobRowsTest, IncrementalBaseIsSetLastInTheStoredDocument) {
  const Job job = saved(new_job(JobKind::Backup, std::nullopt, std::nullopt, "/srv/archives"));
  ASSERT_TRUE(m_catalog->with_connection(
      [&](sql::Connection& db) { return set_job_incremental_base(db, job.id, "base-id"); }));
  Job expected = job;
  expected.incremental_base = "base-id";
  // The edit made inside SQL must give the same bytes as encoding the complete job, down to the
  // place of the key.
  EXPECT_EQ(row_of(job.id), MUST(encode_job(expected)));
}

TEST_F(JobRowsTest, AnArchiveFolderThatIsNotUtf8IsNotWritten) {
  // The byte 0xff cannot occur in valid UTF-8, so the path has no JSON form.
  Job job = new_job(JobKind::Backup, std::nullopt, std::nullopt, fs::path("/srv/\xff"));
  Result<void> r = m_catalog->with_connection([&](sql::Connection& db) { return save_job(db, job); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(count("jobs"), 0);
}

TEST_F(JobRowsTest, TheListKeepsTheNewest50InFirstInsertionOrderWithoutAcknowledgedOrOrphans) {
  add_profile("p1");
  std::vector<Job> jobs;
  for (int i = 0; i < 60; ++i) {
    m_clock.advance(1s);
    // Every third job, i = 0, 3, up to 57, belongs to no project. That makes 20 such jobs and 40
    // of p1.
    jobs.push_back(saved(new_job(JobKind::Backup, i % 3 == 0 ? std::nullopt : std::optional<std::string>("p1"),
                                 std::nullopt, std::nullopt)));
  }
  // Rewriting an old job keeps its place.
  jobs[5] = with_db([&](sql::Connection& db) { return finish_job(db, jobs[5], "disk gone"); });

  std::vector<Job> listed = recent();
  ASSERT_EQ(listed.size(), 50u);
  // Position 0 is job 59 and position 49 is job 10.
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(listed[i], jobs[59 - i]) << i;

  // Acknowledged jobs and jobs of deleted projects drop out, and older ones
  // move up; jobs of no project stay.
  jobs[58] = saved([&] {
    Job j = jobs[58];
    j.status = JobStatus::Acknowledged;
    return j;
  }());
  // Saving does not check the project, so a job can name one that has no row. It is the newest
  // job, yet the list must leave it out.
  Job orphan = saved(new_job(JobKind::Verify, "deleted-project", std::nullopt, std::nullopt));
  listed = recent();
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed[0], jobs[59]);
  EXPECT_EQ(listed[1], jobs[57]);
  // With job 58 gone, positions from 1 on hold job 58 - i, so the last is 58 - 49 = 9, which was
  // cut off before.
  EXPECT_EQ(listed[49], jobs[9]);
  for (const Job& j : listed) EXPECT_NE(j.id, orphan.id);

  run("DELETE FROM profiles");
  listed = recent();
  // Of the 60 jobs, 20 have no project. The acknowledged job 58 is not among them, since 58 is not
  // a multiple of 3.
  ASSERT_EQ(listed.size(), 20u);  // the jobs of no project
  for (const Job& j : listed) EXPECT_EQ(j.profile_id, std::nullopt);

  // One document that does not decode fails the whole list.
  run("INSERT INTO jobs(id,json) VALUES('broken','{\"id\":\"broken\",\"status\":\"running\"}')");
  // The broken row passes the query's filter: its status is not acknowledged and its missing
  // profile_id extracts as NULL. The failure therefore comes from decoding.
  Result<std::vector<Job>> broken =
      m_catalog->with_connection([](sql::Connection& db) { return list_recent_jobs(db); });
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), ErrorKind::Json);
}

TEST_F(JobRowsTest, EndingAJobStampsItsStatusAndTime) {
  const Job job = saved(new_job(JobKind::Backup, "p1", std::nullopt, std::nullopt));
  m_clock.advance(90s);
  const Job failed = with_db([&](sql::Connection& db) { return finish_job(db, job, "Archive folder missing"); });
  EXPECT_EQ(failed.status, JobStatus::Failed);
  EXPECT_EQ(failed.error, "Archive folder missing");
  // The start at 1715680800 plus the 90 seconds the clock was moved.
  EXPECT_EQ(failed.finished_at, 1715680890u);
  EXPECT_EQ(MUST(decode_job(*row_of(job.id))), failed);

  // finish_job does not look at the current status, so an ended job can be ended again. Passing
  // the failed copy shows that its old error text is cleared.
  const Job completed = with_db([&](sql::Connection& db) { return finish_job(db, failed, std::nullopt); });
  EXPECT_EQ(completed.status, JobStatus::Completed);
  EXPECT_EQ(completed.error, std::nullopt);
  // Starts from the failed copy again, so the missing error below is the work of mark_job_stopped
  // and not of the completion before it.
  const Job stopped = with_db([&](sql::Connection& db) { return mark_job_stopped(db, failed); });
  EXPECT_EQ(stopped.status, JobStatus::Stopped);
  EXPECT_EQ(stopped.error, std::nullopt);
  EXPECT_EQ(MUST(decode_job(*row_of(job.id))), stopped);
}

TEST_F(JobRowsTest, AcknowledgingOnlyEndsJobsThatEndedBadly) {
  struct Case {
    const char* status;
    bool accepted;
  };
  // Three statuses are accepted. The last two, "Failed" and "paused", are not known statuses: the
  // comparison is exact in case, and unknown text must be refused without being altered.
  const Case cases[] = {{"stopped", true},  {"failed", true},        {"interrupted", true}, {"completed", false},
                        {"running", false}, {"acknowledged", false}, {"Failed", false},     {"paused", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Job job = new_job(JobKind::Backup, std::nullopt, std::nullopt, std::nullopt);
    job.status = StoredKind<JobStatus>::parse(c.status);
    // Set for every case to show that acknowledging keeps the error text.
    job.error = "why";
    saved(job);
    Result<void> r = acknowledge_job(*m_catalog, job.id);
    Job expected = job;
    if (c.accepted) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      expected.status = JobStatus::Acknowledged;
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), kStillRunningText);
    }
    // An accepted job differs in its status alone, and a refused one is stored exactly as before.
    EXPECT_EQ(MUST(decode_job(*row_of(job.id))), expected);
    for (const Job& listed : recent()) EXPECT_NE(listed.id, c.accepted ? job.id : "");
  }
  {
    UiLanguageScope russian(kUiRussian);
    Job running = saved(new_job(JobKind::Backup, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(acknowledge_job(*m_catalog, running.id).error().text(), "Задание ещё выполняется или уже завершено");
  }
  // An absent row is reported by the query itself, before any status is looked at, so the kind is
  // Database and the text about running jobs does not apply.
  Result<void> missing = acknowledge_job(*m_catalog, "no-such-job");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Database);
}

TEST_F(JobRowsTest, ACompletedSnapshotAndItsJobAreWrittenTogetherOrNotAtAll) {
  const Job job = saved(new_job(JobKind::Backup, "p1", std::nullopt, "/srv/archives"));
  Snapshot snapshot;
  snapshot.id = job.id;
  snapshot.profile_id = "p1";
  snapshot.created_at = 1715680900;
  snapshot.bytes = 4096;
  snapshot.path = "/srv/archives/" + job.id + ".tar";

  // A created_at beyond the signed 64-bit range fails the snapshot's insert.
  Snapshot too_late = snapshot;
  // 2^63 is 9223372036854775808, one more than a signed 64-bit integer can hold. The snapshot
  // fails before the job is saved, so the job row must still say running.
  too_late.created_at = std::uint64_t{1} << 63;
  Result<Job> r =
      m_catalog->with_connection([&](sql::Connection& db) { return record_completed_snapshot(db, job, too_late); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(count("snapshots"), 0);
  EXPECT_EQ(MUST(decode_job(*row_of(job.id))), job);

  // A job that cannot be written after the snapshot row went in: the
  // snapshot row goes too.
  Job unwritable = job;
  // The byte 0xfe cannot occur in UTF-8, so encoding the job fails. By then the snapshot insert
  // has already run, and the zero count below proves a rollback, not merely an insert that never
  // happened.
  unwritable.archive_dir = fs::path("/srv/\xfe");
  r = m_catalog->with_connection(
      [&](sql::Connection& db) { return record_completed_snapshot(db, unwritable, snapshot); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(count("snapshots"), 0);
  EXPECT_EQ(MUST(decode_job(*row_of(job.id))), job);

  m_clock.advance(100s);
  const Job completed = with_db([&](sql::Connection& db) { return record_completed_snapshot(db, job, snapshot); });
  EXPECT_EQ(completed.status, JobStatus::Completed);
  // 1715680800 plus the 100 seconds the clock was moved; the time comes from the clock and not
  // from the snapshot, though both are the same here.
  EXPECT_EQ(completed.finished_at, 1715680900u);
  EXPECT_EQ(MUST(decode_job(*row_of(job.id))), completed);
  const auto [created_at, document] = with_db([&](sql::Connection& db) {
    return db.query_one<std::tuple<std::int64_t, std::string>>("SELECT created_at,json FROM snapshots WHERE id=?1",
                                                               job.id);
  });
  EXPECT_EQ(created_at, 1715680900);
  EXPECT_EQ(MUST(decode_snapshot(document)), snapshot);
  // A transaction left open would take in the later statements of this shared connection.
  EXPECT_FALSE(with_db([](sql::Connection& db) -> Result<bool> { return db.in_transaction(); }));
}

TEST_F(JobRowsTest, StartingAJobMakesItsRowAndWorkFolder) {
  // The project p1 has no row in this test, and starting a job does not ask for one.
  const Job job = with_db([&](sql::Connection& db) { return begin_backup_job(db, data(), "p1", "/srv/archives"); });
  EXPECT_EQ(job.kind, JobKind::Backup);
  EXPECT_EQ(job.status, JobStatus::Running);
  EXPECT_EQ(job.archive_dir, fs::path("/srv/archives"));
  EXPECT_EQ(MUST(decode_job(*row_of(job.id))), job);
  EXPECT_TRUE(fs::is_directory(data() / "work" / job.id));
  EXPECT_EQ(MUST(job_work_folder(data(), job.id)), data() / "work" / job.id);

  // The folder name is the id's canonical form.
  std::string upper = job.id;
  // toupper needs a value in the range of unsigned char, and a plain char may be negative.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(MUST(job_work_folder(data(), upper)), data() / "work" / job.id);
}

TEST_F(JobRowsTest, AJobIdThatIsNotAUuidIsStoredButGetsNoFolder) {
  Job job = new_job(JobKind::Backup, std::nullopt, std::nullopt, std::nullopt);
  // Joined to the path as it stands, this id would lead out of `work` and out of the data folder.
  job.id = "../../escape";
  Result<void> r = m_catalog->with_connection([&](sql::Connection& db) { return start_job_record(db, data(), job); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
  // The row is saved before the id is parsed, and this failure does not finish the job, so it
  // stays as it was written, still running.
  EXPECT_EQ(MUST(decode_job(*row_of(job.id))), job);
  EXPECT_TRUE(fs::is_empty(data() / "work"));
}

TEST_F(JobRowsTest, AWorkFolderReplacedByALinkFailsTheJob) {
  const Job job = new_job(JobKind::Backup, std::nullopt, std::nullopt, std::nullopt);
  fs::create_directory(m_dir / "elsewhere");
  // new_job writes nothing, so the link can be placed at the job's future folder before the job is
  // started.
  fs::create_directory_symlink(m_dir / "elsewhere", data() / "work" / job.id);
  Result<void> r = m_catalog->with_connection([&](sql::Connection& db) { return start_job_record(db, data(), job); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Choose a working folder that is not a symbolic link");
  const Job stored = MUST(decode_job(*row_of(job.id)));
  EXPECT_EQ(stored.status, JobStatus::Failed);
  // The row keeps the same text that the caller receives, so the reason can still be read later.
  EXPECT_EQ(stored.error, "Choose a working folder that is not a symbolic link");
  // Checks the path itself. A plain exists would follow the link and could not tell a removed link
  // from one with a missing target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "work" / job.id)));
  EXPECT_TRUE(fs::is_directory(m_dir / "elsewhere"));  // the link's target is left alone
}

TEST_F(JobRowsTest, TooLittleSpaceForTheDataFolderWritesNoRow) {
  // 24 << 20 is 25165824 bytes, or 24 MiB. That is enough to open a catalog, but not to leave the
  // 1 MiB plus the reserve that starting a job requires.
  testing::SmallVolume volume(24 << 20);
  MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
  // Moves the fixture to the small volume, so data() and the row count below refer to the catalog
  // there.
  open(volume / "data");
  Result<Job> r = m_catalog->with_connection(
      [&](sql::Connection& db) { return begin_backup_job(db, data(), std::nullopt, data() / "archives"); });
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("Insufficient disk space.")) << r.error().text();
  // The space check comes before the row and the folder, so neither may exist after it fails.
  EXPECT_EQ(count("jobs"), 0);
  EXPECT_TRUE(fs::is_empty(data() / "work"));
}

TEST(JobListTest, ProgressBelongsOnlyToAJobListedAsRunning) {
  Job running;
  running.id = "a";
  running.status = JobStatus::Running;
  Job ended = running;
  // One listed job runs and the other has failed; the id "c" is not listed. Being in the list is
  // not enough, the listed status must also be running.
  ended.id = "b";
  ended.status = JobStatus::Failed;
  const std::vector<Job> listed{running, ended};
  EXPECT_TRUE(job_listed_as_running(listed, "a"));
  EXPECT_FALSE(job_listed_as_running(listed, "b"));
  EXPECT_FALSE(job_listed_as_running(listed, "c"));
}

}  // namespace
}  // namespace moor::desktop
