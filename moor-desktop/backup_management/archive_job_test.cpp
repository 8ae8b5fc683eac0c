// Verify and restore jobs over archives that a real backup job wrote.

#include <gtest/gtest.h>

#include <cerrno>

#include "moor-desktop/backup_management/archive_job.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using test::BackupJobFixture;
using test::kProject;
using testing::read_file;
using testing::write_file;

// The constructor writes a site of two files, saves it as a local project and backs it up. The
// jobs table therefore already holds the backup's row when a test starts, which is why jobs are
// looked up by kind.
class ArchiveJobTest : public BackupJobFixture {
 protected:
  ArchiveJobTest() {
    write_file(m_site / "index.html", "<h1>hi</h1>");
    write_file(m_site / "css" / "site.css", "body{}");
    save_local_project(m_site);
    m_archive = MUST(run_job().outcome).value().path;
  }

  // run_archive_job does not give back the job's id, so the row is found by the kind in its JSON.
  // A test that runs a second job of one kind clears the table first, so that the id found is that
  // of the new job.
  Job only_job_of_kind(std::string_view kind) {
    const std::string id = MUST(m_catalog->with_connection([&](sql::Connection& db) {
      return db.query_one<std::string>("SELECT id FROM jobs WHERE json_extract(json,'$.kind')=?1", kind);
    }));
    return job_row(id);
  }

  // Set before the constructor body, which writes into it; m_dir belongs to the base class and so
  // exists by then.
  fs::path m_site = m_dir / "site";
  fs::path m_archive;
};

TEST_F(ArchiveJobTest, VerifyRecordsACompletedJobOfTheOwningProject) {
  const ArchiveJobReport report = MUST(run_archive_job(*m_catalog, m_archive, nullptr, std::nullopt));
  // The two files are index.html and css/site.css; the folder css does not count as one.
  EXPECT_EQ(report.manifest.files.size(), 2u);
  EXPECT_FALSE(report.restored.has_value());
  const Job job = only_job_of_kind("verify");
  EXPECT_EQ(job.status, JobStatus::Completed);
  EXPECT_EQ(job.profile_id, std::string(kProject));
  // The job's work folder is named by its id and must be gone after the clean-up.
  EXPECT_FALSE(fs::exists(m_catalog->data_folder() / "work" / job.id));
  EXPECT_FALSE(m_catalog->operation_permit().is_taken());

  // A copy the catalog does not list has no owner.
  fs::copy_file(m_archive, m_dir / "copy.tar");
  // Removes the first verify job, so that the lookup below can find just the second.
  MUST(m_catalog->with_connection([](sql::Connection& db) -> Result<void> {
    TRY(db.execute("DELETE FROM jobs"));
    return ok();
  }));
  MUST(run_archive_job(*m_catalog, m_dir / "copy.tar", nullptr, std::nullopt));
  EXPECT_FALSE(only_job_of_kind("verify").profile_id.has_value());
}

TEST_F(ArchiveJobTest, RestoreWritesANewFolderUnderTheResolvedParent) {
  // The parent is given through a link; the restored path and the job row must both name the
  // folder behind it.
  fs::create_directories(m_dir / "out");
  fs::create_directory_symlink(m_dir / "out", m_dir / "link-to-out");
  const ArchiveJobReport report = MUST(run_archive_job(*m_catalog, m_archive, nullptr, m_dir / "link-to-out"));
  ASSERT_TRUE(report.restored.has_value());
  // The restored folder is a new child of the parent, not the parent itself.
  EXPECT_EQ(fs::path(*report.restored).parent_path(), fs::canonical(m_dir / "out"));
  EXPECT_EQ(read_file(fs::path(*report.restored) / "css" / "site.css"), "body{}");
  const Job job = only_job_of_kind("restore");
  EXPECT_EQ(job.status, JobStatus::Completed);
  EXPECT_EQ(job.restore_parent, fs::canonical(m_dir / "out").string());
}

TEST_F(ArchiveJobTest, DamagedArchiveFailsTheJobWithTheReadersText) {
  std::string bytes = read_file(m_archive);
  // Overwrites the first byte, '<', in place. The length stays the same, so the archive keeps its
  // layout and the damage shows when the content is checked. The search relies on the page being
  // stored uncompressed.
  bytes[bytes.find("<h1>hi</h1>")] = 'X';
  write_file(m_archive, bytes);
  auto result = run_archive_job(*m_catalog, m_archive, nullptr, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().text().find("Integrity failure"), std::string::npos) << result.error().text();
  const Job job = only_job_of_kind("verify");
  EXPECT_EQ(job.status, JobStatus::Failed);
  // The row is written from chain_text and the caller reads text; for this error the two are
  // equal.
  EXPECT_EQ(job.error, result.error().text());
}

TEST_F(ArchiveJobTest, RefusalsWriteNoJob) {
  // The backup's own job is already counted, so the test asks for an unchanged number and not for
  // zero.
  const std::int64_t jobs_before = count("SELECT COUNT(*) FROM jobs");
  {
    // Released at the end of this block; otherwise the calls below would be refused for the permit
    // and not for their parent folder.
    auto held = m_catalog->operation_permit().try_take();
    EXPECT_EQ(run_archive_job(*m_catalog, m_archive, nullptr, std::nullopt).error().text(),
              "Another operation is already running");
  }
  EXPECT_EQ(run_archive_job(*m_catalog, m_archive, nullptr, m_dir / "missing").error().kind(), ErrorKind::NotFound);
  // A file is no parent folder: the system's "not a directory".
  EXPECT_EQ(run_archive_job(*m_catalog, m_archive, nullptr, m_archive).error().text(),
            Error::from_errno(ENOTDIR).text());

  // A catalog that was just opened has no recovery inventory loaded, which is the state this
  // refusal needs.
  auto fresh = MUST(open_desktop_catalog(m_dir / "other data"));
  EXPECT_EQ(run_archive_job(*fresh, m_archive, nullptr, std::nullopt).error().text(),
            "Wait for Дорби to finish checking incomplete jobs");
  EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), jobs_before);
  // The calls with a bad parent had already taken the permit, so this shows that their early
  // returns gave it back.
  EXPECT_FALSE(m_catalog->operation_permit().is_taken());
}

TEST_F(ArchiveJobTest, PasswordIsAskedForEncryptedArchivesOnly) {
  EXPECT_FALSE(MUST(archive_password_required(m_archive, false)));
  // A restore may ask for more than encryption, but a plain archive of a local site needs no
  // password there either.
  EXPECT_FALSE(MUST(archive_password_required(m_archive, true)));
  // These header lines are enough: encryption is recognised from the start of the file, with no
  // password and no readable body.
  write_file(m_dir / "old.dorbi", "age-encryption.org/v1\n-> scrypt xx 18\n");
  EXPECT_TRUE(MUST(archive_password_required(m_dir / "old.dorbi", false)));
  EXPECT_TRUE(MUST(archive_password_required(m_dir / "old.dorbi", true)));
}

}  // namespace
}  // namespace moor::desktop
