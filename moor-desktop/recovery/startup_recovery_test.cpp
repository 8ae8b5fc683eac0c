// The start-up recovery driver over a catalog that a crash left behind:
// jobs still "running", their work folders and staging files, and archives
// (written by the real snapshot step) that the catalog does not list.

#include <gtest/gtest.h>

#include <algorithm>

#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/mount_namespace.h"
#include "moor-core/testing/require.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"
#include "moor-desktop/recovery/startup_recovery.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using test::BackupJobFixture;
using test::kProject;
using testing::write_file;

// The base class is built first, so its folder and catalog are ready when the members and the
// constructor body here use them.
class StartupRecoveryTest : public BackupJobFixture {
 protected:
  StartupRecoveryTest() {
    write_file(m_site / "a.txt", "alpha");
    m_archives = m_catalog->data_folder() / "archives";
  }

  // A job row left "running" with its work folder, as a crash leaves it.
  Job left_running(JobKind kind, std::optional<std::string> restore_parent = std::nullopt) {
    // Only a backup gets an archive folder. For the other kinds it stays unset, and a restore
    // brings its parent folder instead.
    Job job = new_job(kind, std::string(kProject), std::move(restore_parent),
                      kind == JobKind::Backup ? std::optional<fs::path>(m_archives) : std::nullopt);
    MUST(m_catalog->with_connection(
        [&](sql::Connection& db) { return start_job_record(db, m_catalog->data_folder(), job); }));
    return job;
  }
  // The id also becomes the file name, and passing a job's id is what ties the archive to that
  // job.
  fs::path write_archive(std::string_view id, std::string_view project = kProject) {
    snapshot::LocalFolderSource source(m_site);
    snapshot::SnapshotProgress progress;
    return MUST(snapshot::create_snapshot_archive(source, project, SourceKind::Local, m_archives, id, std::nullopt,
                                                  progress, source::archive_check_table()))
        .path;
  }
  // Each call loads a new inventory, so a second call starts from what the first one wrote, as a
  // second start of the program would.
  RecoveryReport recover() {
    const RecoveryInventory inventory = MUST(load_recovery_data(*m_catalog));
    return MUST(recover_interrupted_jobs(inventory, m_catalog->data_folder(), *m_catalog, m_status));
  }

  fs::path m_site = m_dir / "site";
  fs::path m_archives;
  Guarded<RecoveryStatus> m_status;
};

TEST_F(StartupRecoveryTest, ClosesRunningJobsAndRecordsTheirFinishedArchives) {
  // Four jobs are left running: a backup with a complete archive, a backup with a damaged one, a
  // verification and a restore. Only the first can be completed, which gives 1 recovered archive
  // and 3 interrupted jobs.
  const Job finished = left_running(JobKind::Backup);
  write_archive(finished.id);
  const Job truncated = left_running(JobKind::Backup);
  // A tar file is made of 512-byte blocks, so 700 bytes keep the first block and break off 188
  // bytes into the second.
  fs::resize_file(write_archive(truncated.id), 700);
  const Job verify = left_running(JobKind::Verify);
  fs::create_directories(m_dir / "restore here");
  // The path is stored in resolved form, while the checks below reach the same folder through the
  // fixture's path.
  const Job restore = left_running(JobKind::Restore, fs::canonical(m_dir / "restore here").string());
  write_file(m_dir / "restore here" / (".quillmoor-restore-" + restore.id + "-x1"), "half");
  write_file(m_archives / (".quillmoor-backup-" + truncated.id + "-abcdef.tmp"), "staging");
  // This name has the right extension but no id in it, so the file is passed over without a
  // warning.
  write_file(m_archives / "notes.tar", "not an archive");
  std::string upper = Uuid::random().to_string();
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // The copy is a complete archive under a name that is not its manifest's id. It gets as far as
  // the inspection, fails there and adds the second warning.
  fs::copy_file(write_archive(Uuid::random().to_string()), m_archives / (upper + ".tar"));
  for (const auto& entry : fs::directory_iterator(m_archives)) {
    const std::string stem = entry.path().stem().string();
    // Everything the case needs is spared. The archive that served as the source is valid and
    // unknown, so left in place it would be recovered too and raise the count to 2.
    if (stem != upper && stem != finished.id && stem != truncated.id && stem != "notes" &&
        !stem.starts_with(".quillmoor")) {
      fs::remove(entry.path());  // the source of the upper-case copy: not part of the story
    }
  }

  const RecoveryReport report = recover();
  EXPECT_TRUE(m_catalog->recovery_inventory_loaded());
  EXPECT_EQ(report.archives_recovered, 1u);
  EXPECT_EQ(report.interrupted_jobs, 3u);
  // One warning is for the damaged archive and one for the misnamed copy.
  ASSERT_EQ(report.warning_texts.size(), 2u);
  for (const std::string& warning : report.warning_texts) {
    EXPECT_TRUE(warning.starts_with("Could not recover archive ")) << warning;
  }
  // Only the beginning is compared, because the ids are random and the order of the two warnings
  // follows the directory listing, which has no fixed order.
  EXPECT_NE(recovery_notice(report).find("Startup recovery · archives recovered 1 · interrupted jobs 3. Could"),
            std::string::npos);

  EXPECT_EQ(job_row(finished.id).status, JobStatus::Completed);
  EXPECT_FALSE(job_row(finished.id).error.has_value());
  // The single row belongs to the finished backup; neither rejected archive left one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 1);
  for (const Job* job : {&truncated, &verify}) {
    EXPECT_EQ(job_row(job->id).status, JobStatus::Interrupted);
    EXPECT_EQ(job_row(job->id).error, "Дорби closed before the backup could be confirmed. Run the backup again.");
  }
  EXPECT_EQ(job_row(restore.id).error,
            "The restore was interrupted. Check the output folder if it exists, or restore again to a new folder.");
  EXPECT_TRUE(job_row(restore.id).finished_at.has_value());

  // The work folders of all four jobs are gone, including that of the backup that ended as
  // completed.
  EXPECT_TRUE(fs::is_empty(m_catalog->data_folder() / "work"));
  EXPECT_TRUE(fs::is_empty(m_dir / "restore here"));
  EXPECT_FALSE(fs::exists(m_archives / (".quillmoor-backup-" + truncated.id + "-abcdef.tmp")));
  EXPECT_TRUE(fs::exists(m_archives / (truncated.id + ".tar"))) << "a damaged archive is left where it is";

  // A second start finds nothing left to do.
  fs::remove(m_archives / (truncated.id + ".tar"));
  // Neither rejected archive was recorded, so each would be inspected and reported again at every
  // start. Both must go before an empty report can be expected, while notes.tar may stay.
  fs::remove(m_archives / (upper + ".tar"));
  const RecoveryReport again = recover();
  // The recovered archive is now among the listed snapshots and no job is running, so every count
  // stays at 0.
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(recovery_notice(again), "");
}

// Two complete archives are refused at different points. The first is skipped by its id before it
// is opened; the second is inspected, and the catalog then turns it down for its deleted project.
// Neither is worth a warning, so the report is empty.
TEST_F(StartupRecoveryTest, TombstonedAndDeletedProjectArchivesAreNotRecorded) {
  const std::string tombstoned = Uuid::random().to_string();
  write_archive(tombstoned);
  write_archive(Uuid::random().to_string(), "eeeeeeee-0000-4000-8000-000000000005");
  // The return type is written out because TRY returns an error where the last line returns ok(),
  // and the lambda could not deduce one common type.
  MUST(m_catalog->with_connection([&](sql::Connection& db) -> Result<void> {
    TRY(db.execute("INSERT INTO deleted_snapshots(id) VALUES(?1)", tombstoned));
    TRY(db.execute("INSERT INTO deleted_profiles(id) VALUES('eeeeeeee-0000-4000-8000-000000000005')"));
    return ok();
  }));
  const RecoveryReport report = recover();
  EXPECT_TRUE(report.empty()) << recovery_notice(report);
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 0);
}

TEST_F(StartupRecoveryTest, AnUnavailableArchiveFolderIsOneWarning) {
  Job gone = left_running(JobKind::Backup);
  // The folder is never created, so listing it fails as it would for a drive that is not
  // connected.
  gone.archive_dir = m_dir / "unplugged drive";
  MUST(m_catalog->with_connection([&](sql::Connection& db) { return save_job(db, gone); }));
  const RecoveryReport report = recover();
  // The clean-up of temporary files visits the same folder first, but a missing folder counts as
  // nothing to remove there. Only the search for archives reports it.
  ASSERT_EQ(report.warning_texts.size(), 1u);
  EXPECT_TRUE(report.warning_texts[0].starts_with("The archive folder " + (m_dir / "unplugged drive").string() +
                                                  " is unavailable ("))
      << report.warning_texts[0];
  // The job is closed even though its folder could not be searched.
  EXPECT_EQ(report.interrupted_jobs, 1u);
}

// A folder of the user's bind-mounted inside a restore's left staging
// folder. The mount is made in a child process with a mount namespace of
// its own, which runs the recovery on a catalog it opens itself.
TEST_F(StartupRecoveryTest, AMountInsideALeftStagingFolderIsLeftWithOneWarning) {
  fs::create_directories(m_dir / "restore here");
  const fs::path parent = fs::canonical(m_dir / "restore here");
  const Job restore = left_running(JobKind::Restore, parent.string());
  // The name has the prefix, the job's id and a dash, so the clean-up takes the whole folder for a
  // leftover of this job.
  const fs::path staging = parent / (".quillmoor-restore-" + restore.id + "-x1");
  write_file(staging / "half.txt", "half");
  fs::create_directories(staging / "mounted");
  const fs::path user_folder = m_dir / "user folder";
  for (int i = 0; i < 50; ++i) write_file(user_folder / ("file-" + std::to_string(i)), "user data");

  const fs::path data = m_catalog->data_folder();
  // The fixture lets go of its catalog before the child opens the same data folder, and opens it
  // again afterwards to read the result.
  m_catalog.reset();
  // Only text comes back from the child, so failures are returned as text as well. A failed step
  // then shows its cause in the comparison of the output.
  const testing::NamespaceRun run = testing::run_in_mount_namespace([&]() -> std::string {
    // An empty string means the mount succeeded; anything else is the reason why it failed.
    if (std::string failed = testing::bind_mount(user_folder, staging / "mounted"); !failed.empty()) return failed;
    Result<std::shared_ptr<DesktopCatalog>> catalog = open_desktop_catalog(data);
    if (!catalog) return catalog.error().report();
    Result<RecoveryInventory> inventory = load_recovery_data(**catalog);
    if (!inventory) return inventory.error().report();
    Guarded<RecoveryStatus> status;
    Result<RecoveryReport> report = recover_interrupted_jobs(*inventory, data, **catalog, status);
    return report ? recovery_notice(*report) : "the recovery failed: " + report.error().report();
  });
  // Where the system does not allow such a namespace, the case stops here with the reason instead
  // of failing on an empty output.
  MOOR_REQUIRE(run.unavailable.empty(), "no mount namespace of its own: " << run.unavailable);
  m_catalog = MUST(open_desktop_catalog(data));

  const std::string warning = "Could not clean up temporary files in " + parent.string() + " (The folder " +
                              (staging / "mounted").string() +
                              " is on another file system (a mount point); it and the folders that hold it were "
                              "left in place)";
  // There is exactly one warning and its paths are known, so the whole notice can be compared.
  EXPECT_EQ(run.output, "Startup recovery · archives recovered 0 · interrupted jobs 1. " + warning);
  std::size_t files = 0;
  // The count is taken through the folder's own path, outside the child's mount, so it shows what
  // really remains of the user's files.
  for (const auto& entry : fs::directory_iterator(user_folder)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 50U);
  // The mount point and the staging folder that holds it stay, while the plain file beside it is
  // removed: the clean-up goes around the mount instead of giving up at it.
  EXPECT_TRUE(fs::is_directory(staging / "mounted"));
  EXPECT_FALSE(fs::exists(staging / "half.txt"));
  // A clean-up that ended in a warning does not keep the job from being closed.
  EXPECT_EQ(job_row(restore.id).status, JobStatus::Interrupted);
}

}  // namespace
}  // namespace moor::desktop
