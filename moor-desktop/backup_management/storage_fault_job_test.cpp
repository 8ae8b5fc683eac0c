// Backup jobs whose archive folder fails them: a disk that fills up or
// reports an I/O error while the archive is written, flushed or moved to its
// final name, and an archive folder deleted while the job writes into it.
// The faults come from the faulty file system the archive step writes
// through; everything else (catalog, job, log, source, recovery) is real.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "moor-core/testing/faulty_file_system.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"
#include "moor-desktop/recovery/startup_recovery.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using moor::testing::DiskFault;
using moor::testing::failing_call;
using moor::testing::failing_writes_after;
using moor::testing::FaultyFileSystem;
using moor::testing::FsCall;
using moor::testing::write_file;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::string_view kDiskFull =
    "The disk is full or its quota was exceeded. Free up space and run the job again. Earlier archives are still "
    "available.";
constexpr std::string_view kIoError = "Input/output error (os error 5)";

class StorageFaultJobTest : public test::BackupJobFixture {
 protected:
  StorageFaultJobTest() {
    write_file(m_site / "a.bin", std::string(3 * kMiB, 'a'));
    write_file(m_site / "b.bin", std::string(3 * kMiB, 'b'));
    write_file(m_site / "c.txt", "small");
    save_local_project(m_site);
  }

  // Runs a job whose archive step writes through `file_system`.
  test::JobRun run_job_through(FaultyFileSystem& file_system) {
    m_steps.snapshot.assembly.file_system = &file_system;
    return run_job();
  }
  fs::path archives() const { return m_catalog->data_folder() / "archives"; }
  std::vector<std::string> staging_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(archives(), ec)) {
      const std::string name = entry.path().filename();
      if (name.starts_with(".quillmoor-backup-")) names.push_back(name);
    }
    return names;
  }
  void start_again() {
    const RecoveryInventory inventory = MUST(load_recovery_data(*m_catalog));
    MUST(recover_interrupted_jobs(inventory, m_catalog->data_folder(), *m_catalog, m_recovery_status));
  }

  fs::path m_site = m_dir / "site";
  Guarded<RecoveryStatus> m_recovery_status;
};

// Each fault leaves the disk refusing everything after it, as a dying disk
// would: the staging file cannot be removed through it, and the job's own
// clean-up of its leftovers (or, had the program died, the next start) must
// still leave none.
TEST_F(StorageFaultJobTest, AFailingDiskEndsTheJobWithAClearTextAndLeavesNoStagingFile) {
  struct Case {
    const char* name;
    DiskFault fault;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"disk full in the middle of the archive", failing_writes_after(kMiB + kMiB / 2, ENOSPC),
       std::string(kDiskFull)},
      {"quota exceeded in the middle of the archive", failing_writes_after(kMiB + kMiB / 2, EDQUOT),
       std::string(kDiskFull)},
      {"I/O error in the middle of the archive", failing_call(FsCall::Write, 3, EIO),
       "Could not copy a.bin: " + std::string(kIoError)},
      {"disk full in the flush", failing_call(FsCall::Sync, 1, ENOSPC), std::string(kDiskFull)},
      {"I/O error in the flush", failing_call(FsCall::Sync, 1, EIO), std::string(kIoError)},
      {"disk full at the final move", failing_call(FsCall::Rename, 1, ENOSPC), std::string(kDiskFull)},
      {"I/O error at the final move", failing_call(FsCall::Rename, 1, EIO), std::string(kIoError)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem disk;
    disk.fail_everything_after_fault();
    c.fault(disk);
    const test::JobRun run = run_job_through(disk);

    ASSERT_FALSE(run.outcome.has_value());
    EXPECT_TRUE(disk.fired());
    EXPECT_EQ(run.outcome.error().text(), c.error) << run.outcome.error().report();
    EXPECT_EQ(run.job.status, JobStatus::Failed);
    EXPECT_EQ(run.job.error, c.error);
    EXPECT_TRUE(logged(run, "failed", c.error));
    EXPECT_FALSE(fs::exists(archives() / (run.job.id + ".tar"))) << "nothing under the final name";
    EXPECT_TRUE(staging_files().empty());
    start_again();
    EXPECT_TRUE(staging_files().empty());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 0);
}

TEST_F(StorageFaultJobTest, TheArchiveFolderDeletedMidBackupStopsTheJobAtOnceWithTheFolderText) {
  FaultyFileSystem disk;
  disk.on_call([&](FsCall call, std::uint64_t n) {
    if (call == FsCall::Write && n == 1) fs::remove_all(archives());
  });
  const test::JobRun run = run_job_through(disk);

  const std::string text =
      "The archive folder is unavailable (No such file or directory (os error 2)). Connect the drive or choose "
      "another folder in Settings.";
  ASSERT_FALSE(run.outcome.has_value());
  EXPECT_EQ(run.outcome.error().text(), text);
  EXPECT_EQ(run.job.status, JobStatus::Failed);
  EXPECT_EQ(run.job.error, text);
  // The loss is noticed at the next free-space check, one MiB on, not after
  // all six MiB were written into a file that no longer has a name.
  EXPECT_LE(disk.bytes_written(), 2 * kMiB);
  EXPECT_EQ(disk.calls(FsCall::Rename), 0u);
}

}  // namespace
}  // namespace moor::desktop
