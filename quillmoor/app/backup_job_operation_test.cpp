/*
 * Drives the start and the operation through an application loop over a temporary data folder, in
 * three stages: no catalog yet, a claim that is skipped, and a stop during preparation. Each
 * started task is put in loop.pending, and loop.step() then gives back its message with the state
 * already updated by it. The first run_until_idle() must come before the later stages, because
 * they need the catalog it opens.
 */
#include "quillmoor/app/backup_job_operation.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/backup_schedule/backup_schedule.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "quillmoor/app/app_loop_fixture.h"

namespace quillmoor {
namespace {

using moor::desktop::LocalDate;
using moor::desktop::LocalDateTime;
using moor::desktop::TimeOfDay;

TEST(BackupJobOperationTest, NoCatalogNoTaskAndAClaimNoLongerDueIsSkipped) {
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  EXPECT_TRUE(start_backup_job_operation(loop.state(), "p", std::nullopt).empty()) << "no catalog yet";
  EXPECT_FALSE(loop.state().running_job);
  loop.run_until_idle();

  moor::Profile project;
  project.id = "7b0c1c9e-3f1a-4f3e-9a57-1d2b3c4d5e6f";
  project.name = "Site";
  project.source.kind = moor::SourceKind::Http;
  project.source.root = "https://example.org/";
  ASSERT_TRUE(loop.state().catalog->with_connection([&](moor::desktop::sql::Connection& db) {
    return moor::desktop::upsert_profile_row(db, project.id, moor::write_profile_json(project).value());
  }));
  // This schedule exists only in the claim: the catalog was given the project row and no schedule,
  // and the expected answer is a skip, not an error.
  moor::desktop::BackupSchedule listed;
  listed.profile_id = project.id;
  listed.run_at = TimeOfDay::parse("03:00:00").value();
  listed.next_date = LocalDate::parse("2030-01-01").value();
  const LocalDateTime before{LocalDate::parse("2029-12-31").value(), TimeOfDay::parse("09:00:00").value()};

  loop.pending = start_backup_job_operation(loop.state(), project.id, moor::desktop::ScheduleClaim{listed, before});
  ASSERT_TRUE(loop.state().running_job);
  EXPECT_FALSE(running_job_view(loop.state().running_job)) << "nothing to show before the job is prepared";
  const Message result = loop.step();
  EXPECT_TRUE(holds_message<msg::BackupSkipped>(result));
  EXPECT_FALSE(loop.state().running_job);
  // Either sign is enough, as the refresh may still be waiting or may already hold the label.
  EXPECT_TRUE(loop.state().refresh_pending || loop.state().operation_label) << "a refresh follows";
  loop.run_until_idle();

  // Stop pressed while the job is still being prepared: the preparation's
  // failure is a stop, not an error.
  loop.pending = start_backup_job_operation(loop.state(), project.id, std::nullopt);
  ASSERT_TRUE(loop.state().running_job);
  // Sent while the task is still pending, so the token is cancelled before the operation starts
  // and the outcome does not depend on timing.
  Task stop = update_in_language(loop.state(), msg::StopBackup{});
  EXPECT_TRUE(stop.empty());
  // Stop only signals the token; the job stays in the state until its finish message arrives.
  EXPECT_TRUE(loop.state().running_job->token->is_cancelled());
  const Message stopped = loop.step();
  ASSERT_TRUE(holds_message<msg::BackupFinished>(stopped));
  // No error together with no archive is how a stopped backup is told from a failed or a finished
  // one.
  EXPECT_FALSE(message_if<msg::BackupFinished>(stopped)->error);
  EXPECT_FALSE(message_if<msg::BackupFinished>(stopped)->archive);
  EXPECT_EQ(loop.state().notice, "Копирование остановлено");
  loop.run_until_idle();
}

}  // namespace
}  // namespace quillmoor
