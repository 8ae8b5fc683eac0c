// An S3 project's whole backup job against the project's scripted S3 server
// (it checks every signature): the bucket goes through the source opener with
// the job's progress and the client settings the program was given.

#include <gtest/gtest.h>

#include "moor-core/s3/s3_test_support.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"
#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using test::BackupJobFixture;
using test::JobRun;

// One peer serves the whole suite, so a test must not rely on what an earlier one left in it:
// SetUp gives it the full scenario again and saves a project that points at its endpoint. Tests
// set m_steps.s3_client themselves before run_job, because that is where they differ.
class S3BackupJobTest : public BackupJobFixture {
 protected:
  static void SetUpTestSuite() { s_peer = new moor::testing::FakeS3Peer(); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }
  void SetUp() override {
    // Checked before anything else, since the scenario and the endpoint below both need a running
    // peer.
    MOOR_REQUIRE(s_peer->started(), "S3 test peer did not start");
    // Three objects at two per page make the listing take two pages, of 2 and 1, which the
    // progress counts checked below depend on. The access key, secret and region have to match the
    // saved source, or the signatures would not verify.
    s_peer->set_scenario(R"({"access_key":"AKIDTEST","secret":")" + std::string(s3::test::kSecret) +
                         R"(","region":"us-east-1","page_size":2,"buckets":{"bucket-one":{"entries":[
                           {"key":"docs/a.txt","body":"alpha"},{"key":"docs/b.txt","body":"beta"},
                           {"key":"docs/c.txt","body":"gamma"}]}}})");
    save_project(s3::test::s3_source(s_peer->endpoint()), kS3CredentialService, s3::test::kSecret);
  }

  static moor::testing::FakeS3Peer* s_peer;
};

moor::testing::FakeS3Peer* S3BackupJobTest::s_peer = nullptr;

TEST_F(S3BackupJobTest, TheBucketIsArchivedWithTheJobsProgressAndItsTrustedAuthority) {
  m_steps.s3_client = s3::test::quick_tuning(s_peer->ca_file());
  const JobRun run = run_job();

  const std::optional<Snapshot> snapshot = MUST(run.outcome);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(run.job.status, JobStatus::Completed);
  const auto opened =
      MUST(snapshot::check_snapshot_archive(snapshot->path, nullptr, std::nullopt, source::archive_check_table()));
  std::size_t objects = 0;
  bool index = false;
  for (const FileRecord& file : opened.manifest.files) {
    // Objects and the index are counted apart because the archive holds both: three entries under
    // "objects/" and one index file beside them.
    if (file.path.starts_with("objects/")) ++objects;
    if (file.path == "s3-index.jsonl") index = true;
  }
  EXPECT_EQ(objects, 3u);
  EXPECT_TRUE(index);
  EXPECT_TRUE(logged(run, "progress", "Listing S3 objects"));
  EXPECT_TRUE(stored_project().connection_locked);

  // The listing's per-page counts reach the job's progress.
  std::vector<std::uint64_t> listed;
  for (const JobUpdate& update : run.updates) {
    const auto* p = std::get_if<ProgressUpdate>(&update);
    // Updates of the phase that still carry a count of 0 are skipped, so only counts made after a
    // page arrived are compared.
    if (p != nullptr && p->progress.phase == "Listing S3 objects" && p->progress.current > 0) {
      listed.push_back(p->progress.current);
    }
  }
  // The counts are running totals, not page sizes: 2 after the first page, then 2 + 1 = 3.
  EXPECT_EQ(listed, (std::vector<std::uint64_t>{2, 3}));
  // The staging folder was made in the job's work folder and went with it.
  EXPECT_FALSE(fs::exists(m_catalog->data_folder() / "work" / run.job.id));
}

TEST_F(S3BackupJobTest, WithoutTheServersAuthorityTheJobFailsOnTheListing) {
  m_steps.s3_client = s3::test::quick_tuning(s_peer->ca_file());
  // Only the authority is taken away from otherwise working settings, so the failure can come from
  // nothing else in them.
  m_steps.s3_client.ca_file.reset();
  // A single attempt keeps the expected failure from being retried.
  m_steps.s3_client.max_attempts = 1;
  const JobRun run = run_job();

  ASSERT_FALSE(run.outcome);
  const std::string text = "Could not list S3 objects: Check the storage endpoint, certificate, and network";
  EXPECT_EQ(run.outcome.error().text(), text);
  EXPECT_EQ(run.job.status, JobStatus::Failed);
  EXPECT_TRUE(logged(run, "failed", text));
  // The counterpart of the successful run: a job that fails leaves the project's connection
  // unlocked and records no snapshot.
  EXPECT_FALSE(stored_project().connection_locked);
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 0);
}

}  // namespace
}  // namespace moor::desktop
