/*
 * Exercises the choice of the due project, and the timer that goes with it, on the state of an
 * application loop. The fixture lets the loop settle, then the test writes projects and schedules
 * straight into the loaded overview. The current moment is passed in as a fixed date-time, so
 * results do not depend on the clock.
 */
#include "quillmoor/app/subscription.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_loop_fixture.h"

namespace quillmoor {
namespace {

using moor::desktop::LocalDate;
using moor::desktop::LocalDateTime;
using moor::desktop::TimeOfDay;

moor::desktop::OverviewProject project(std::string id, std::string kind = "http", std::string host_key = {}) {
  moor::desktop::OverviewProject p;
  p.profile.id = std::move(id);
  p.profile.source.kind = moor::StoredKind<moor::SourceKind>::parse(kind);
  p.profile.source.host_key = std::move(host_key);
  return p;
}

LocalDateTime at(const char* date, const char* time) {
  return LocalDateTime{LocalDate::parse(date).value(), TimeOfDay::parse(time).value()};
}

class DueScheduleTest : public ::testing::Test {
 protected:
  // Running until idle matters: the test dereferences the overview, and a start-up check or
  // refresh still under way would block every candidate.
  DueScheduleTest() : loop(dir / "data") { loop.run_until_idle(); }

  void schedule(const std::string& id, const char* time) {
    moor::desktop::BackupSchedule s;
    s.profile_id = id;
    s.run_at = TimeOfDay::parse(time).value();
    s.next_date = LocalDate::parse("2024-05-01").value();
    loop.state().overview->schedules[id] = s;
  }

  // Declared before the loop, which is built from its path, so the directory also outlives the
  // loop.
  moor::testing::TempDir dir;
  testing::AppLoop loop;
};

TEST_F(DueScheduleTest, PicksTheEarliestDueConfirmedProject) {
  CatalogOverview& overview = *loop.state().overview;
  EXPECT_TRUE(subscription(loop.state()).timers.empty()) << "no schedule, no 5 s tick";
  // The SFTP project gets the earliest time, so it would win if its key were ignored; b and c tie,
  // and b is listed first.
  overview.projects = {project("a"), project("b"), project("sftp", "sftp", "unconfirmed"), project("c")};
  schedule("a", "03:00:00");
  schedule("b", "02:00:00");
  schedule("sftp", "01:00:00");
  schedule("c", "02:00:00");
  ASSERT_EQ(subscription(loop.state()).timers.size(), 1U);
  EXPECT_EQ(subscription(loop.state()).timers[0].kind, TimerKind::ScheduleTick);

  EXPECT_EQ(due_schedule_candidate(loop.state(), at("2024-05-01", "09:00:00")), "b");
  EXPECT_EQ(due_schedule_candidate(loop.state(), at("2024-05-01", "02:30:00")), "b");
  EXPECT_EQ(due_schedule_candidate(loop.state(), at("2024-05-01", "01:30:00")), std::nullopt)
      << "the unconfirmed SFTP project never starts";
  loop.state().refresh_pending = true;
  EXPECT_EQ(due_schedule_candidate(loop.state(), at("2024-05-01", "09:00:00")), std::nullopt);
  // Cleared so that the next check depends on the open dialog alone.
  loop.state().refresh_pending = false;
  loop.state().file_dialog_open = true;
  EXPECT_EQ(due_schedule_candidate(loop.state(), at("2024-05-01", "09:00:00")), std::nullopt);
}

}  // namespace
}  // namespace quillmoor
