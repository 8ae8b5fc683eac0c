/*
 * Exercises the schedule rules on plain values first, then saving, listing and claiming against a
 * real catalog. The catalog tests run in New York time with a fake wall clock, so first dates and
 * both daylight-saving changes are reproducible. They usually put a row in place, list it, and
 * pass the listed copy to a claim, which lets a test change the row in between. Raw columns and
 * saved jobs are then read back to see what was really written.
 */
#include "moor-desktop/backup_schedule/backup_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/fake_clock.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/testing/time_zone_scope.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/job_rows.h"

namespace moor::desktop {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// This and date() dereference the result unchecked, so they may only be given values that exist.
TimeOfDay tod(unsigned h, unsigned m, unsigned s, nanoseconds frac = 0ns) {
  return *TimeOfDay::from_hms(h, m, s, frac);
}
LocalDate date(int y, unsigned m, unsigned d) { return *LocalDate::from_ymd(y, m, d); }
LocalDateTime at(LocalDate d, TimeOfDay t) { return LocalDateTime{d, t}; }

// The instant at which the zone's clock shows this (unambiguous) local time.
WallInstant local_instant(int y, int mo, int d, int h, int mi, int s, nanoseconds frac = 0ns) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value lets mktime decide whether daylight saving applies on that date, using the
  // zone the fixture has set.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // std::tm stops at whole seconds, so the fraction is added afterwards.
  return system_clock::from_time_t(t) + duration_cast<system_clock::duration>(frac);
}

TEST(ScheduleRuleTest, FirstRunIsTodayUnlessTheTimeHasPassed) {
  // Error texts follow the thread's language, and this test compares one literally.
  UiLanguageScope english(kUiEnglish);
  struct Case {
    const char* name;
    TimeOfDay run_at;
    LocalDateTime now;
    const char* first;
  };
  const LocalDate day = date(2024, 5, 14);
  // The pairs sit on both sides of the boundary, down to one nanosecond. In the year case 00:00 is
  // earlier than 23:59:59.5, so the run moves to the next day, from 2023-12-31 to 2024-01-01.
  const Case cases[] = {
      {"03:00 saved at 10:00", tod(3, 0, 0), at(day, tod(10, 0, 0)), "2024-05-15"},
      {"03:00 saved at 02:59:59", tod(3, 0, 0), at(day, tod(2, 59, 59)), "2024-05-14"},
      {"equal to the fraction", tod(3, 0, 0, 123456789ns), at(day, tod(3, 0, 0, 123456789ns)), "2024-05-14"},
      {"a nanosecond late", tod(3, 0, 0, 123456789ns), at(day, tod(3, 0, 0, 123456790ns)), "2024-05-15"},
      {"midnight across the year", tod(0, 0, 0), at(date(2023, 12, 31), tod(23, 59, 59, 500ms)), "2024-01-01"},
      {"into a leap day", tod(1, 0, 0), at(date(2024, 2, 28), tod(1, 0, 1)), "2024-02-29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MUST(first_run_date(c.run_at, c.now)).to_string(), c.first);
  }
  // 9999-12-31 has no following day, so a time that has already passed leaves no date to return.
  Result<LocalDate> last = first_run_date(tod(3, 0, 0), at(date(9999, 12, 31), tod(10, 0, 0)));
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error().text(), "The next run date is out of range");
  // On the same last day a time still ahead succeeds, because tomorrow is not computed at all.
  EXPECT_EQ(MUST(first_run_date(tod(11, 0, 0), at(date(9999, 12, 31), tod(10, 0, 0)))).to_string(), "9999-12-31");
}

TEST(ScheduleRuleTest, DueComparesDateFirstThenTime) {
  const BackupSchedule s{"p", 1, tod(3, 0, 0), date(2024, 5, 14)};
  EXPECT_FALSE(schedule_is_due(s, at(date(2024, 5, 13), tod(23, 59, 59))));
  EXPECT_FALSE(schedule_is_due(s, at(date(2024, 5, 14), tod(2, 59, 59, 999999999ns))));
  EXPECT_TRUE(schedule_is_due(s, at(date(2024, 5, 14), tod(3, 0, 0))));
  EXPECT_TRUE(schedule_is_due(s, at(date(2024, 5, 15), tod(0, 0, 0))));
  // 01:00 is earlier than 03:00, but the later date decides.
  EXPECT_TRUE(schedule_is_due(s, at(date(2024, 5, 20), tod(1, 0, 0))));
}

// Opens a fresh catalog for each test and wraps the calls the tests repeat. Time comes from two
// places: saving reads m_clock, while a claim judges dates by the `now` it is handed.
class ScheduleRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { m_catalog = MUST(open_desktop_catalog(m_dir / "data")); }

  // An empty JSON object will do, since the schedule code looks only at whether the profile's id
  // exists.
  void add_profile(std::string_view id) {
    MUST(m_catalog->with_connection([&](sql::Connection& db) -> Result<void> {
      TRY(db.execute("INSERT INTO profiles(id,json) VALUES(?1,'{}')", id));
      return ok();
    }));
  }
  void run(std::string_view statement) {
    MUST(m_catalog->with_connection([&](sql::Connection& db) -> Result<void> {
      TRY(db.execute_batch(statement));
      return ok();
    }));
  }
  // (every_days, run_at, next_date) as stored, or nothing.
  std::optional<std::tuple<int, std::string, std::string>> stored(std::string_view id) {
    // Reads the columns without list_schedules, so the exact stored text is compared, not a value
    // that was parsed and written again.
    return MUST(m_catalog->with_connection(
        [&](sql::Connection& db) -> Result<std::optional<std::tuple<int, std::string, std::string>>> {
          return db.query_optional<std::tuple<int, std::string, std::string>>(
              "SELECT every_days, run_at, next_date FROM backup_schedules WHERE profile_id=?1", id);
        }));
  }
  // Hands back the Result as it is, because some tests expect the list to fail.
  Result<std::map<std::string, BackupSchedule>> list() {
    return m_catalog->with_connection([](sql::Connection& db) { return list_schedules(db); });
  }
  std::optional<Job> claim(const BackupSchedule& listed, const LocalDateTime& now) {
    return MUST(claim_due_schedule(*m_catalog, listed.profile_id, listed, now));
  }
  std::vector<Job> jobs() {
    return MUST(m_catalog->with_connection([](sql::Connection& db) -> Result<std::vector<Job>> {
      std::vector<Job> all;
      // Ordered by rowid to return the jobs in a fixed order.
      for (const std::string& doc : TRY(db.query_all<std::string>("SELECT json FROM jobs ORDER BY rowid"))) {
        all.push_back(TRY(decode_job(doc)));
      }
      return all;
    }));
  }
  void save(std::string_view id, TimeOfDay run_at, std::uint16_t every_days) {
    MUST(save_schedule(*m_catalog, id, ScheduleSetting{run_at, every_days}));
  }

  // Members are destroyed in reverse order: the catalog goes before the folder that holds its
  // files, and the clock scope before the clock it refers to.
  testing::TempDir m_dir;
  UiLanguageScope m_english{kUiEnglish};
  testing::TimeZoneScope m_zone{"America/New_York"};
  testing::FakeWallClock m_clock;
  WallClockScope m_clock_scope{m_clock};
  std::shared_ptr<DesktopCatalog> m_catalog;
};

TEST_F(ScheduleRowsTest, SaveComputesNextDateAndKeepsItWhileUnchanged) {
  add_profile("p1");
  // At 10:00 the 03:00 run of the 14th has passed, so the first date is the 15th.
  m_clock.set(local_instant(2024, 5, 14, 10, 0, 0));
  save("p1", tod(3, 0, 0), 1);
  EXPECT_EQ(stored("p1"), std::make_tuple(1, std::string("03:00:00"), std::string("2024-05-15")));

  // Saved again unchanged weeks later: next_date stays, even in the past.
  m_clock.set(local_instant(2024, 6, 30, 12, 0, 0));
  // A first date computed now would be 2024-07-01; the unchanged interval and time keep the upsert
  // from storing it.
  save("p1", tod(3, 0, 0), 1);
  EXPECT_EQ(stored("p1"), std::make_tuple(1, std::string("03:00:00"), std::string("2024-05-15")));

  // Another interval restarts it; so does another time (with a fraction).
  save("p1", tod(3, 0, 0), 7);
  // The new interval of 7 does not enter the first date: 03:00 has passed at noon on June 30, so
  // the run falls on the next day, July 1.
  EXPECT_EQ(stored("p1"), std::make_tuple(7, std::string("03:00:00"), std::string("2024-07-01")));
  save("p1", tod(13, 0, 0, 500ms), 7);
  // 13:00 is still ahead at noon, so the date moves back to the same day.
  EXPECT_EQ(stored("p1"), std::make_tuple(7, std::string("13:00:00.500"), std::string("2024-06-30")));

  const auto schedules = MUST(list());
  ASSERT_EQ(schedules.size(), 1u);
  EXPECT_EQ(schedules.at("p1"), (BackupSchedule{"p1", 7, tod(13, 0, 0, 500ms), date(2024, 6, 30)}));

  MUST(save_schedule(*m_catalog, "p1", std::nullopt));
  EXPECT_EQ(stored("p1"), std::nullopt);
  MUST(save_schedule(*m_catalog, "p1", std::nullopt));  // no row is fine
}

TEST_F(ScheduleRowsTest, SaveRefusesUnknownProjectsAndZeroDays) {
  m_clock.set(local_instant(2024, 5, 14, 10, 0, 0));
  Result<void> r = save_schedule(*m_catalog, "nobody", ScheduleSetting{tod(3, 0, 0), 1});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Project not found");

  add_profile("p1");
  {
    UiLanguageScope russian(kUiRussian);
    // Deleting asks for the project as well, and the text follows the language in force at the
    // time of the call.
    r = save_schedule(*m_catalog, "nobody", std::nullopt);
    EXPECT_EQ(r.error().text(), "Проект не найден");
  }
  // The table refuses an interval of 0 days.
  r = save_schedule(*m_catalog, "p1", ScheduleSetting{tod(11, 0, 0), 0});
  ASSERT_FALSE(r.has_value());
  // save_schedule does not test the interval itself; the refusal comes from the database, and no
  // row remains.
  EXPECT_EQ(r.error().kind(), ErrorKind::Database);
  EXPECT_EQ(stored("p1"), std::nullopt);
}

TEST_F(ScheduleRowsTest, ListLeavesOutDeletedProjectsAndFailsOnBadColumns) {
  add_profile("p1");
  // The row of 'gone' has no profile to join with, so the list leaves it out without an error.
  run("INSERT INTO backup_schedules VALUES('p1',3,'03:00:00.250','2024-05-15');"
      "INSERT INTO backup_schedules VALUES('gone',1,'03:00:00','2024-05-15')");
  auto schedules = MUST(list());
  ASSERT_EQ(schedules.size(), 1u);
  EXPECT_EQ(schedules.at("p1"), (BackupSchedule{"p1", 3, tod(3, 0, 0, 250ms), date(2024, 5, 15)}));

  struct Case {
    const char* name;
    const char* row;
  };
  // The values fail at different steps: 0 fits the 16-bit type and meets the explicit check, 65536
  // does not fit at all, and February 30 is refused when the date is parsed.
  const Case bad[] = {
      {"zero days", "('p1',0,'03:00:00','2024-05-15')"},    {"above 16 bits", "('p1',65536,'03:00:00','2024-05-15')"},
      {"no real date", "('p1',1,'03:00:00','2024-02-30')"}, {"short time", "('p1',1,'03:00','2024-05-15')"},
      {"number for a time", "('p1',1,3,'2024-05-15')"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    // Check constraints are off just for this insert, so that rows the table would refuse can be
    // stored. OR REPLACE overwrites the row of the previous case, since there can be one schedule
    // per project.
    run(std::string("PRAGMA ignore_check_constraints=1; INSERT OR REPLACE INTO backup_schedules VALUES") + c.row +
        "; PRAGMA ignore_check_constraints=0");
    Result<std::map<std::string, BackupSchedule>> r = list();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::Database);
  }
}

// The clock crosses New York's spring-forward gap: 02:30 never shows, yet the
// run of that day is due from 03:00 on, once.
TEST_F(ScheduleRowsTest, ARunInsideTheSpringForwardGapIsDueRightAfterIt) {
  add_profile("p1");
  // One second before the gap. 02:30 is later than 01:59:59, so the first date is this same day
  // although that time will not be shown.
  m_clock.set(local_instant(2024, 3, 10, 1, 59, 59));
  save("p1", tod(2, 30, 0), 1);
  const BackupSchedule listed = MUST(list()).at("p1");
  EXPECT_EQ(listed.next_date, date(2024, 3, 10));
  EXPECT_FALSE(schedule_is_due(listed, MUST(current_local_date_time())));
  // The next second on the wall is 03:00:00, which is already past 02:30.
  m_clock.advance(1s);
  const LocalDateTime now = MUST(current_local_date_time());
  EXPECT_EQ(now.time, tod(3, 0, 0));
  EXPECT_TRUE(schedule_is_due(listed, now));
  ASSERT_TRUE(claim(listed, now).has_value());
  // The claim counts one day from the date of `now`, so the run skipped by the clock is not made
  // up a second time.
  EXPECT_EQ(MUST(list()).at("p1").next_date, date(2024, 3, 11));
}

// New York falls back at 02:00 EDT: 01:30 shows twice, the run happens once.
TEST_F(ScheduleRowsTest, TheRepeatedHourOfAFallBackRunsOnce) {
  add_profile("p1");
  // 01:30 has passed by noon on November 2, which puts the first run on the day of the change.
  m_clock.set(local_instant(2024, 11, 2, 12, 0, 0));
  save("p1", tod(1, 30, 0), 1);
  // Built from UTC because the local time is ambiguous here: 05:30 UTC is 01:30 at four hours
  // behind.
  m_clock.set(WallInstant(sys_days(2024y / November / 3) + 5h + 30min));  // 01:30 EDT
  BackupSchedule listed = MUST(list()).at("p1");
  ASSERT_TRUE(claim(listed, MUST(current_local_date_time())).has_value());
  m_clock.advance(1h);  // 01:30 EST
  // Listed again on purpose, so the refusal below rests on the new date and not on an outdated
  // copy.
  listed = MUST(list()).at("p1");
  EXPECT_EQ(MUST(current_local_date_time()).time, tod(1, 30, 0));
  // The first claim moved the date to November 4, so the second 01:30 of November 3 is not due.
  EXPECT_EQ(claim(listed, MUST(current_local_date_time())), std::nullopt);
  EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(ScheduleRowsTest, AClaimMovesNextDateFromTodayAndSavesARunningBackupJob) {
  add_profile("p1");
  run("INSERT INTO backup_schedules VALUES('p1',7,'03:00:00','2024-05-01')");
  const BackupSchedule listed = MUST(list()).at("p1");

  // Not yet due: nothing happens.
  EXPECT_EQ(claim(listed, at(date(2024, 4, 30), tod(23, 0, 0))), std::nullopt);
  EXPECT_TRUE(jobs().empty());

  // Due since many days: one run, the next period counts from today.
  m_clock.set(WallInstant(1715680800s));
  const std::optional<Job> job = claim(listed, at(date(2024, 5, 14), tod(9, 0, 0)));
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->kind, JobKind::Backup);
  EXPECT_EQ(job->profile_id, "p1");
  EXPECT_EQ(job->status, JobStatus::Running);
  EXPECT_EQ(job->started_at, 1715680800u);
  EXPECT_EQ(job->archive_dir, std::nullopt);
  EXPECT_EQ(jobs(), std::vector<Job>{*job});
  // May 14 plus 7 days. Counting on from the missed May 1 would have given May 8, which is already
  // past and would be due at once.
  EXPECT_EQ(stored("p1"), std::make_tuple(7, std::string("03:00:00"), std::string("2024-05-21")));

  // The same listed schedule again: the row has moved on, no second job.
  EXPECT_EQ(claim(listed, at(date(2024, 5, 14), tod(9, 0, 5))), std::nullopt);
  EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(ScheduleRowsTest, AClaimOfAnEditedOrDeletedScheduleIsLost) {
  add_profile("p1");
  run("INSERT INTO backup_schedules VALUES('p1',1,'03:00:00','2024-05-01')");
  const BackupSchedule listed = MUST(list()).at("p1");
  const LocalDateTime now = at(date(2024, 5, 14), tod(9, 0, 0));

  // Only the time changes and next_date stays the same, which shows that the date alone does not
  // decide a claim.
  run("UPDATE backup_schedules SET run_at='04:00:00'");
  EXPECT_EQ(claim(listed, now), std::nullopt);
  EXPECT_EQ(stored("p1"), std::make_tuple(1, std::string("04:00:00"), std::string("2024-05-01")));
  run("DELETE FROM backup_schedules");
  EXPECT_EQ(claim(listed, now), std::nullopt);
  EXPECT_TRUE(jobs().empty());

  // A next date past the last one ends the claim before it touches anything.
  run("INSERT INTO backup_schedules VALUES('p1',7,'03:00:00','9999-12-20')");
  const BackupSchedule late = MUST(list()).at("p1");
  // Called directly because the claim() helper expects success. December 25 plus 7 days would lie
  // beyond 9999-12-31.
  Result<std::optional<Job>> r = claim_due_schedule(*m_catalog, "p1", late, at(date(9999, 12, 25), tod(9, 0, 0)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "The next run date is out of range");
  EXPECT_EQ(stored("p1"), std::make_tuple(7, std::string("03:00:00"), std::string("9999-12-20")));
}

TEST_F(ScheduleRowsTest, AJobThatCannotBeSavedLeavesTheScheduleAsItWas) {
  add_profile("p1");
  // The trigger aborts the job's insert, which comes after the update of next_date. The old date
  // can therefore only be seen again if the transaction was rolled back.
  run("INSERT INTO backup_schedules VALUES('p1',1,'03:00:00','2024-05-01');"
      "CREATE TRIGGER refuse_jobs BEFORE INSERT ON jobs BEGIN SELECT RAISE(ABORT,'jobs refused'); END");
  const BackupSchedule listed = MUST(list()).at("p1");
  Result<std::optional<Job>> r = claim_due_schedule(*m_catalog, "p1", listed, at(date(2024, 5, 14), tod(9, 0, 0)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Database);
  EXPECT_EQ(stored("p1"), std::make_tuple(1, std::string("03:00:00"), std::string("2024-05-01")));
  EXPECT_TRUE(jobs().empty());
}

// Both threads hold the same listed copy, so each finds it due and the row's compare-and-set has
// to pick the winner.
TEST_F(ScheduleRowsTest, TwoThreadsRacingForOneDueScheduleYieldOneJob) {
  add_profile("p1");
  run("INSERT INTO backup_schedules VALUES('p1',1,'03:00:00','2024-05-01')");
  const BackupSchedule listed = MUST(list()).at("p1");
  const LocalDateTime now = at(date(2024, 5, 14), tod(9, 0, 0));
  // Repeated because a single round might happen to run the two claims one after the other.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Puts the row back to the listed date, as otherwise both claims would lose from the second
    // round on.
    run("UPDATE backup_schedules SET next_date='2024-05-01'; DELETE FROM jobs");
    std::atomic<bool> go{false};
    std::optional<Job> won[2];
    std::thread racers[2];
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop goes on changing it while the threads run.
      racers[i] = std::thread([&, i] {
        while (!go.load()) std::this_thread::yield();
        // Each thread writes only its own element, and both are read after the joins, so they need
        // no lock.
        won[i] = MUST(claim_due_schedule(*m_catalog, "p1", listed, now));
      });
    }
    go.store(true);
    for (std::thread& t : racers) t.join();
    // True only when exactly one side has a job; two winners or none would both fail.
    EXPECT_NE(won[0].has_value(), won[1].has_value());
    ASSERT_EQ(jobs().size(), 1u);
    // The saved row must be the very job the winner was given, not merely one job of the right
    // kind.
    EXPECT_EQ(jobs()[0], won[0] ? *won[0] : *won[1]);
  }
}

}  // namespace
}  // namespace moor::desktop
