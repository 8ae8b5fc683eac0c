/*
 * Tests the parts of recovery one by one on a real catalog and real archives in a temporary
 * folder: loading the inventory, inspecting an archive, applying a finding and removing what a job
 * left behind. The last case chains them by hand: the inventory is loaded, staging files are
 * removed, then archives without a snapshot row are inspected and applied. The cases get a fixture
 * of their own, so rows and files of one do not reach another. Several failures are compared by
 * their exact text, so the fixture fixes the language to English.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/fake_clock.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/recovery/found_archive.h"
#include "moor-desktop/recovery/job_leftovers.h"
#include "moor-desktop/recovery/recovery_finding.h"
#include "moor-desktop/recovery/recovery_inventory.h"

// Archives found on disk are real ones, written by the snapshot step from a
// small folder (two files and a link, which the listing excludes).

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

// These keep the UUID shape because they serve as archive file names and as ids inside the
// manifests. They differ from the first character on, so a failed comparison shows at once which
// one is meant.
constexpr std::string_view kJobA = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr std::string_view kJobB = "bbbbbbbb-0000-4000-8000-000000000002";
constexpr std::string_view kArchiveC = "cccccccc-0000-4000-8000-000000000003";
constexpr std::string_view kProject = "dddddddd-0000-4000-8000-000000000004";
// Stands for a snapshot that was deleted: a case lists it in deleted_snapshots and expects
// findings for it to be refused.
constexpr std::string_view kGone = "99999999-0000-4000-8000-000000000009";

// The start time is fixed, so jobs built here compare equal to what the catalog gives back. No
// archive folder or restore parent is set; cases that depend on one fill it in.
Job running_job(std::string_view id, JobKind kind = JobKind::Backup) {
  Job job;
  job.id = std::string(id);
  job.kind = kind;
  job.profile_id = std::string(kProject);
  job.status = JobStatus::Running;
  job.started_at = 1700000000;
  return job;
}

// Lowers the soft limit of open files while it lives.
class FewOpenFiles {
 public:
  // Only the soft limit changes and the hard limit is passed through, because an unprivileged
  // process could not raise a lowered hard limit again. The limit holds for the whole process, and
  // files already open stay open.
  explicit FewOpenFiles(rlim_t count) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0);
    const rlimit few{count, m_saved.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  }
  ~FewOpenFiles() { EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &m_saved), 0); }
  // A copy would restore the limit a second time, possibly while another scope still relies on the
  // low one.
  FewOpenFiles(const FewOpenFiles&) = delete;
  FewOpenFiles& operator=(const FewOpenFiles&) = delete;

 private:
  rlimit m_saved{};
};

// The order of the members matters. The temporary folder comes first because the initializer of
// m_site reads it, and because members are destroyed in reverse, so the folder outlives this
// fixture's hold on the catalog.
class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest() {
    m_catalog = MUST(open_desktop_catalog(m_dir / "data"));
    // Expected paths are built from the folder the catalog reports, so they have the same form as
    // the paths it hands out.
    m_data = m_catalog->data_folder();
    testing::write_file(m_site / "a.txt", "alpha");
    testing::write_file(m_site / "b.txt", "beta");
    // With this link the source has three entries, so an archive of it reports file_count 2 and
    // excluded 1.
    fs::create_symlink("a.txt", m_site / "link");
  }

  // The number that execute yields is replaced by 0 because no case uses it; an error still
  // reaches MUST.
  template <class... A>
  void sql(std::string_view statement, const A&... args) {
    MUST(m_catalog->with_connection([&](sql::Connection& db) {
      return db.execute(statement, args...).transform([](std::int64_t) { return 0; });
    }));
  }
  void add_job(const Job& job) {
    MUST(m_catalog->with_connection([&](sql::Connection& db) { return save_job(db, job); }));
  }
  template <class T, class... A>
  T query(std::string_view q, const A&... args) {
    return MUST(m_catalog->with_connection([&](sql::Connection& db) { return db.query_one<T>(q, args...); }));
  }
  // True means the finding was written or, for an IdToTest, that the id is still worth inspecting.
  // False means it was skipped because of what the catalog holds. A failure is neither of these
  // and ends up in MUST.
  bool apply(const RecoveryFinding& finding) { return MUST(apply_recovery_finding_locked(*m_catalog, finding)); }
  fs::path write_archive(const fs::path& folder, std::string_view id, std::string_view project) {
    fs::create_directories(folder);
    fs::remove(folder / (std::string(id) + ".tar"));  // a case may write the same id for another project
    snapshot::LocalFolderSource source(m_site);
    snapshot::SnapshotProgress progress;
    testing::FakeWallClock clock{WallInstant(std::chrono::seconds(1700000100))};
    // While the scope lives, the snapshot step takes its time from the fake clock, so created_at
    // is exactly 1700000100, which is 100 seconds after the start of running_job. The clock is
    // declared first so that it outlives the scope.
    WallClockScope clock_scope(clock);
    return MUST(snapshot::create_snapshot_archive(source, project, SourceKind::Local, folder, id, std::nullopt,
                                                  progress, source::archive_check_table()))
        .path;
  }

  testing::TempDir m_dir;
  fs::path m_site = m_dir / "site";
  std::shared_ptr<DesktopCatalog> m_catalog;
  fs::path m_data;
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(RecoveryTest, InventoryHoldsJobsIdsAndEachArchiveFolderOnce) {
  Job a = running_job(kJobA);
  Job b = running_job(kJobB);
  b.archive_dir = m_dir / "elsewhere";
  add_job(a);
  add_job(b);
  sql("INSERT INTO snapshots(id,created_at,json) VALUES(?1,0,'{}')", "s1");
  sql("INSERT INTO deleted_snapshots(id) VALUES(?1)", "d1");
  // The chosen archive folder equals the default one.
  sql("INSERT INTO settings(key,value) VALUES('archive_dir',?1)", (m_data / "archives").string());

  auto inventory =
      MUST(m_catalog->with_connection([&](sql::Connection& db) { return load_recovery_inventory(db, m_data); }));
  EXPECT_EQ(inventory.jobs, (std::vector<Job>{a, b}));
  EXPECT_EQ(inventory.snapshot_ids, std::set<std::string>{"s1"});
  EXPECT_EQ(inventory.deleted_snapshot_ids, std::set<std::string>{"d1"});
  // The default folder and the setting name the same path and job b names another, so the set
  // holds two folders. A folder listed twice would have its archives inspected twice.
  EXPECT_EQ(inventory.archive_folders, (std::set<fs::path>{m_data / "archives", m_dir / "elsewhere"}));

  // This is valid JSON, but the id is a number, so the job cannot be decoded. One such row fails
  // the whole load instead of being left out.
  sql("INSERT INTO jobs(id,json) VALUES('broken','{\"id\":1}')");
  EXPECT_FALSE(m_catalog->with_connection([&](sql::Connection& db) { return load_recovery_inventory(db, m_data); }));
}

TEST_F(RecoveryTest, FindingsAreAppliedOrSkippedByWhatTheCatalogKnows) {
  add_job(running_job(kJobA));
  sql("INSERT INTO deleted_snapshots(id) VALUES(?1)", kGone);
  sql("INSERT INTO deleted_profiles(id) VALUES(?1)", "deleted-project");
  // An id with a job row is refused just like a deleted one, and only kArchiveC, which no table
  // holds, passes. A driver must therefore not ask this question for an id whose job it already
  // has.
  EXPECT_FALSE(apply(IdToTest{std::string(kJobA)}));
  EXPECT_FALSE(apply(IdToTest{std::string(kGone)}));
  EXPECT_TRUE(apply(IdToTest{std::string(kArchiveC)}));

  auto found = [&](std::string_view id, std::string_view project) {
    return MUST(inspect_found_archive(write_archive(m_data / "archives", id, project)));
  };
  // Both archives are complete and pass the inspection. The first is refused for its deleted
  // project and the second for its deleted id, and the count of 0 shows that neither left a row.
  EXPECT_FALSE(apply(FoundArchiveFinding{found(kArchiveC, "deleted-project"), std::nullopt}));
  EXPECT_FALSE(apply(FoundArchiveFinding{found(kGone, kProject), std::nullopt}));
  EXPECT_EQ(query<int>("SELECT count(*) FROM snapshots"), 0);

  // Without a job: the snapshot row alone; never over an existing row.
  FoundArchive c = found(kArchiveC, kProject);
  EXPECT_TRUE(apply(FoundArchiveFinding{c, std::nullopt}));
  EXPECT_EQ(MUST(decode_snapshot(query<std::string>("SELECT json FROM snapshots WHERE id=?1", kArchiveC))), c);
  // The changed size makes an overwrite visible: if the second finding replaced the row, the
  // stored bytes would read 1.
  c.bytes = 1;
  EXPECT_FALSE(apply(FoundArchiveFinding{c, std::nullopt}));
  EXPECT_NE(MUST(decode_snapshot(query<std::string>("SELECT json FROM snapshots WHERE id=?1", kArchiveC))).bytes, 1U);

  // With its job: the job ends "completed" beside the snapshot row.
  EXPECT_TRUE(apply(FoundArchiveFinding{found(kJobA, kProject), running_job(kJobA)}));
  // The job handed in was still running, so the new status comes from applying the finding, not
  // from the caller.
  EXPECT_EQ(MUST(decode_job(query<std::string>("SELECT json FROM jobs WHERE id=?1", kJobA))).status,
            JobStatus::Completed);

  // No row exists for kJobB yet, so this also shows that a job finding stores a row that was
  // absent, exactly as given.
  Job interrupted = running_job(kJobB);
  interrupted.status = JobStatus::Interrupted;
  EXPECT_TRUE(apply(JobRowFinding{interrupted}));
  EXPECT_EQ(MUST(decode_job(query<std::string>("SELECT json FROM jobs WHERE id=?1", kJobB))), interrupted);
}

TEST_F(RecoveryTest, InspectingVerifiesTheWholeArchiveAndItsName) {
  const fs::path complete = write_archive(m_data / "archives", kArchiveC, kProject);
  FoundArchive found = MUST(inspect_found_archive(complete));
  EXPECT_EQ(found.id, kArchiveC);
  EXPECT_EQ(found.profile_id, kProject);
  EXPECT_EQ(found.created_at, 1700000100U);
  EXPECT_EQ(found.file_count, 2U);
  EXPECT_EQ(found.excluded, 1U);
  // The size is that of the archive file itself, not the sum of the files packed in it.
  EXPECT_EQ(found.bytes, fs::file_size(complete));
  EXPECT_EQ(found.path, complete.string());
  EXPECT_FALSE(found.pinned);

  const std::string text = testing::read_file(complete);
  const fs::path truncated = m_data / "archives" / (std::string(kJobA) + ".tar");
  testing::write_file(truncated, text.substr(0, text.size() / 2));
  // The text depends on where the halfway point falls. Other contents or sizes in the fixture's
  // folder may move the cut out of a header and change the message.
  EXPECT_EQ(inspect_found_archive(truncated).error().text(), "Unexpected end of archive inside a header");

  // Renamed after the fact: the name no longer is the manifest's id.
  fs::rename(complete, m_data / "archives" / (std::string(kJobB) + ".tar"));
  // The bytes are still those of the complete archive, whose manifest says kArchiveC, so the file
  // name alone causes this failure.
  EXPECT_EQ(inspect_found_archive(m_data / "archives" / (std::string(kJobB) + ".tar")).error().text(),
            "The archive UUID does not match its manifest");
}

TEST_F(RecoveryTest, WorkFolderRemovalNeverFollowsLinks) {
  testing::TempDir outside;
  testing::write_file(outside / "keep.txt", "user data");
  // A missing work folder is a success that removed nothing, which lets the clean-up run for jobs
  // that never made one.
  EXPECT_FALSE(MUST(remove_job_work_folder(m_data, kJobA)));

  testing::write_file(m_data / "work" / std::string(kJobA) / "part" / "f", "x");
  EXPECT_TRUE(MUST(remove_job_work_folder(m_data, kJobA)));
  EXPECT_FALSE(fs::exists(m_data / "work" / std::string(kJobA)));

  fs::create_directory_symlink(outside.path(), m_data / "work" / std::string(kJobB));
  // The link itself is removed and counts as a removal, while the folder it points to keeps its
  // file.
  EXPECT_TRUE(MUST(remove_job_work_folder(m_data, kJobB)));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  // Without MUST it is the Result that is tested: an id that would lead out of the work folder is
  // an error, not a removal of nothing.
  EXPECT_FALSE(remove_job_work_folder(m_data, "../data"));

  fs::remove_all(m_data / "work");
  // Here the parent is the link, not the job's own entry. Deleting below it would reach into the
  // outside folder, so the call fails instead of removing anything.
  fs::create_directory_symlink(outside.path(), m_data / "work");
  Result<bool> linked = remove_job_work_folder(m_data, kJobA);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(), "A symbolic link replaced the working folder");
}

TEST_F(RecoveryTest, TempFilesOfTheGivenJobsAloneAreRemoved) {
  testing::TempDir outside;
  testing::write_file(outside / "keep.txt", "user data");
  const fs::path folder = m_data / "archives";
  const std::string a(kJobA), b(kJobB);
  // Seven entries follow, and the first three match: they have the prefix, the id and a dash after
  // it. The other four each break one part of that pattern.
  testing::write_file(folder / (".quillmoor-backup-" + a + "-x1y2z3.tmp"), "staging");
  testing::write_file(folder / (".quillmoor-backup-" + a + "-dir") / "inner", "staging");
  fs::create_directory_symlink(outside.path(), folder / (".quillmoor-backup-" + a + "-link"));
  testing::write_file(folder / (".quillmoor-backup-" + a), "no dash after the id");
  testing::write_file(folder / (".quillmoor-backup-" + b + "-other.tmp"), "another job");
  testing::write_file(folder / (".quillmoor-restore-" + a + "-r.tmp"), "other prefix");
  // The first character of the id becomes a byte that is never valid in UTF-8. Such a name must be
  // passed over without ending the scan.
  testing::write_file(folder / (std::string(".quillmoor-backup-\xff") + a.substr(1) + "-bad"), "not UTF-8");

  // Entries are counted, not the files in them: one file, one folder with its content and one link
  // make 3.
  EXPECT_EQ(MUST(remove_job_temp_files(folder, kBackupTempPrefix, {a})), 3U);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  EXPECT_EQ(left.size(), 4U);
  EXPECT_TRUE(left.count(".quillmoor-backup-" + a));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  // A folder that does not exist holds nothing to remove, so this is 0 and not an error.
  EXPECT_EQ(MUST(remove_job_temp_files(m_dir / "missing", kBackupTempPrefix, {a})), 0U);
  fs::create_directory_symlink(folder, m_dir / "linked");
  // The file of job b would match inside the linked folder, so its survival shows that the link
  // was refused before anything was removed.
  Result<std::size_t> linked = remove_job_temp_files(m_dir / "linked", kBackupTempPrefix, {b});
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(), "A symbolic link replaced the temporary files folder");
  EXPECT_TRUE(fs::exists(folder / (".quillmoor-backup-" + b + "-other.tmp")));
}

TEST_F(RecoveryTest, LeftoversOfAJobAreItsWorkFolderAndItsTempEntries) {
  Job restore = running_job(kJobA, JobKind::Restore);
  restore.restore_parent = (m_dir / "restore here").string();
  // A restore's staging folder may hold a tree deeper than the open files
  // allowed.
  std::string deep;
  // The staging tree is 100 folders deep while 32 open files are allowed, so a removal that kept
  // one descriptor open for each level would run out on the way down.
  for (int i = 0; i < 100; ++i) deep += "d/";
  testing::write_file(m_dir / "restore here" / (".quillmoor-restore-" + std::string(kJobA) + "-abc") / deep / "f",
                      "x");
  testing::write_file(m_data / "work" / std::string(kJobA) / "f", "x");
  {
    const FewOpenFiles few(32);
    // The two are the work folder and the staging folder, each counted once whatever it holds. The
    // limit is lowered only around this call, after the deep tree was written.
    EXPECT_EQ(MUST(clean_up_job_leftovers(m_data, restore)), 2U);
  }
  // The restore parent is the user's folder: it is emptied of staging entries but stays in place
  // itself.
  EXPECT_TRUE(fs::is_empty(m_dir / "restore here"));

  Job verify = running_job(kJobB, JobKind::Verify);
  // A verification has no place for temporary files, so only its work folder could be left, and
  // there is none here.
  EXPECT_EQ(job_temp_location(m_data, verify), std::nullopt);
  EXPECT_EQ(MUST(clean_up_job_leftovers(m_data, verify)), 0U);
  Job backup = running_job(kJobB);
  // Without a folder of its own a backup falls back to the default archive folder; a chosen one
  // takes its place.
  EXPECT_EQ(job_temp_location(m_data, backup)->folder, m_data / "archives");
  backup.archive_dir = m_dir / "chosen";
  EXPECT_EQ(job_temp_location(m_data, backup)->folder, m_dir / "chosen");
}

// The recovery of a data folder as the start-up driver runs it: a truncated
// archive of a running job, a complete archive of another running job and a
// complete archive that no job knows.
TEST_F(RecoveryTest, TruncatedCompleteAndUnknownArchivesAfterACrash) {
  add_job(running_job(kJobA));
  add_job(running_job(kJobB));
  const fs::path archives = m_data / "archives";
  const fs::path truncated = write_archive(archives, kJobA, kProject);
  // Only the last 10 bytes go, so the file still begins like a complete archive. The damage shows
  // only when the inspection reads to the end.
  fs::resize_file(truncated, fs::file_size(truncated) - 10);
  write_archive(archives, kJobB, kProject);
  write_archive(archives, kArchiveC, "eeeeeeee-0000-4000-8000-000000000005");
  testing::write_file(archives / (".quillmoor-backup-" + std::string(kJobA) + "-q1w2e3.tmp"), "staging");

  auto inventory =
      MUST(m_catalog->with_connection([&](sql::Connection& db) { return load_recovery_inventory(db, m_data); }));
  m_catalog->mark_recovery_inventory_loaded();
  Guarded<RecoveryStatus> status;
  std::set<std::string> running;
  for (const Job& job : inventory.jobs) running.insert(job.id);
  // Staging files go first, by the ids of the listed jobs. The single match is that of kJobA.
  EXPECT_EQ(MUST(remove_job_temp_files(archives, kBackupTempPrefix, running)), 1U);

  std::vector<std::string> failures;
  int applied = 0;
  for (const fs::path& folder : inventory.archive_folders) {
    set_recovery_progress_path(status, folder);
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string id = entry.path().stem().string();
      // Ids that already have a snapshot row are skipped before the costly inspection.
      if (!entry.is_regular_file() || entry.path().extension() != ".tar" || inventory.snapshot_ids.count(id))
        continue;
      Result<FoundArchive> found = inspect_found_archive(entry.path());
      if (!found) {
        failures.push_back(id);
        continue;
      }
      // A job goes along when one has this id, so that applying the finding completes it. For
      // kArchiveC this stays empty and only the snapshot is stored.
      std::optional<Job> job;
      for (const Job& j : inventory.jobs) {
        if (j.id == id) job = j;
      }
      applied += MUST(apply_recovery_finding_locked(*m_catalog, FoundArchiveFinding{*found, job})) ? 1 : 0;
    }
  }
  EXPECT_EQ((*MUST(status.lock())).scanning_folder, archives.string());
  EXPECT_EQ(failures, std::vector<std::string>{std::string(kJobA)});
  // Three archives are inspected: kJobA fails, while kJobB and kArchiveC are applied, which gives
  // 2 here and 2 snapshot rows.
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(query<int>("SELECT count(*) FROM snapshots"), 2);
  EXPECT_EQ(MUST(decode_job(query<std::string>("SELECT json FROM jobs WHERE id=?1", kJobB))).status,
            JobStatus::Completed);
  // This loop applies archive findings only, so the job with the damaged archive keeps its status.
  // Closing it is a separate step.
  EXPECT_EQ(MUST(decode_job(query<std::string>("SELECT json FROM jobs WHERE id=?1", kJobA))).status,
            JobStatus::Running);
  EXPECT_EQ(MUST(decode_snapshot(query<std::string>("SELECT json FROM snapshots WHERE id=?1", kArchiveC))).profile_id,
            "eeeeeeee-0000-4000-8000-000000000005");
}

}  // namespace
}  // namespace moor::desktop
